import './captureFirst';
import { boot } from './boot';

boot();

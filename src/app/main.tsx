import './captureFirst';
import { boot } from './boot';

void boot();

import './captureFirst';
import './screensFirst';
import { recordsReading } from './recordsFirst';
import { boot } from './boot';

void boot(recordsReading);

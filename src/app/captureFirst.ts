// Imported first by the entry, so the error capture is in place before any other module runs.
import { initErrorCapture } from './errorCapture';

initErrorCapture();
document.documentElement.classList.add('first-screen');

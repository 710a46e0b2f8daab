// Imported right after the error capture by the entry: a page that opens on a list loads that
// screen's code while the rest of the entry runs.
import { preloadStartScreen } from './screens';

preloadStartScreen(window.location.hash);

// Minimal root until the layout and routes land: mounts the page-wide hooks.
import { useOnlineWatcher } from '../foundation/stores/networkStore';
import { useFirstPaint } from './firstPaint';

export function Root() {
  useFirstPaint();
  useOnlineWatcher();
  return <div className="app-root">Tovemark</div>;
}

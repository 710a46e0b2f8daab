import { openUrl } from '../foundation/shell';

/** Opens a web address with the system's handler (the browser). */
export function openExternal(url: string): Promise<void> {
  return openUrl(url);
}

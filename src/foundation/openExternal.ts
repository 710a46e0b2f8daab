// The one way the page opens an outside link: with the system's handler, and only for web pages
// and the support address, whatever the data or the service put into the link.
import { supportEmail } from './config';
import { openUrl } from './shell';

/** The form in which a link may leave the page, or null when it may not. */
export function externalLinkTarget(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  if (parsed.protocol === 'http:' || parsed.protocol === 'https:') return parsed.href;
  if (parsed.protocol === 'mailto:' && parsed.search === '' && parsed.hash === '') {
    let address: string;
    try {
      address = decodeURIComponent(parsed.pathname);
    } catch {
      return null;
    }
    if (address.toLowerCase() === supportEmail.toLowerCase()) return `mailto:${supportEmail}`;
  }
  return null;
}

/** Opens a web address (or the support e-mail) with the system's handler; other links are refused. */
export function openExternal(url: string): Promise<void> {
  const target = externalLinkTarget(url);
  if (target === null) {
    console.warn('Refused to open a link that is no web address');
    return Promise.resolve();
  }
  return openUrl(target);
}

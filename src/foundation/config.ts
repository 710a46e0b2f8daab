// Build settings of the page. Each can be overridden at build time through a VITE_ variable.

const env = import.meta.env ?? {};

/** Base URL of the Tovemark service (its API lives under "/api/"). */
export const SERVICE_BASE_URL: string = stripSlash(env.VITE_SERVICE_BASE_URL || 'https://tovemark.com');

/** Release identifier the build writes into the page; error events carry it. */
export const RELEASE_ID: string = env.VITE_RELEASE_ID || '0000000000000000000000000000000000000000';

export const SUPPORT_EMAIL = 'support@tovemark.com';

export const HELP_LINKS = {
  guide: 'https://tovemark.com/help',
  connect: 'https://tovemark.com/help/connect',
  faq: 'https://tovemark.com/help/faq',
} as const;

function stripSlash(url: string): string {
  return url.endsWith('/') ? url.slice(0, -1) : url;
}

// Build settings of the page. Each can be overridden at build time through a VITE_ variable.

const env = import.meta.env ?? {};

/** Base URL of the Tovemark service (its API lives under "/api/"). */
export const SERVICE_BASE_URL: string = stripSlash(env.VITE_SERVICE_BASE_URL || 'https://tovemark.com');

/** Release identifier the build writes into the page; error events carry it. */
export const RELEASE_ID: string = env.VITE_RELEASE_ID || '0000000000000000000000000000000000000000';

/** Help and feedback settings of the settings page. */
export const supportEmail: string = env.VITE_SUPPORT_EMAIL || 'support@tovemark.com';
export const communityInviteUrl: string = env.VITE_COMMUNITY_INVITE_URL || 'https://tovemark.com/community';
export const socialProfileUrl: string = env.VITE_SOCIAL_PROFILE_URL || 'https://tovemark.com/social';
export const issueTrackerUrl: string = env.VITE_ISSUE_TRACKER_URL || 'https://tovemark.com/issues';

function stripSlash(url: string): string {
  return url.endsWith('/') ? url.slice(0, -1) : url;
}

// Where the bearer token is kept. Without a stored token the page starts signed out.

/** Local-storage key of the bearer token. */
export const TOKEN_KEY = 'code';

/** Whether a token is stored, so that the page starts signed in. */
export function hasStoredToken(): boolean {
  return window.localStorage.getItem(TOKEN_KEY) !== null;
}

// Reading a sign-in code out of what reaches the sign-in page: a "tovemark://" link handed over by
// a second launch, a pasted link of the callback page, or a pasted bare token.

const SIGN_IN_SCHEME = 'tovemark://';

/**
 * The token that `input` carries, or null when it carries none. Throws when the input looks like
 * a link (holds "//") but is no valid URL.
 */
export function tokenFromSignInInput(input: string): string | null {
  let value = input.trim();
  if (value.includes('//')) {
    const url = new URL(value);
    const code = url.searchParams.get('code');
    if (code !== null) value = code.trim();
    else if (value.startsWith(SIGN_IN_SCHEME)) return null;
  }
  return value === '' ? null : value;
}

/** The first argument that is a sign-in link ("tovemark://", case-sensitive), if any. */
export function firstSignInLink(args: readonly unknown[]): string | undefined {
  return args.find((a): a is string => typeof a === 'string' && a.startsWith(SIGN_IN_SCHEME));
}

/** The service's web sign-in page, told to come back to its desktop callback page. */
export function signInUrl(baseUrl: string): string {
  return `${baseUrl}/api/auth/signin?callbackUrl=${encodeURIComponent(`${baseUrl}/desktop-auth`)}`;
}

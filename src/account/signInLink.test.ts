import { describe, expect, it } from 'vitest';
import { firstSignInLink, signInUrl, tokenFromSignInInput } from './signInLink';

describe('tokenFromSignInInput', () => {
  it.each([
    ['sign-in link with code', 'tovemark://auth?code=T0k3n', 'T0k3n'],
    ['percent-encoded code', 'tovemark://auth?code=a%2Fb%3D', 'a/b='],
    ['callback page link with code', 'https://tovemark.com/desktop-auth?state=1&code=abc', 'abc'],
    ['sign-in link without code', 'tovemark://auth?state=1', null],
    ['sign-in link without query', 'tovemark://auth', null],
    ['sign-in link with empty code', 'tovemark://auth?code=', null],
    ['web link with empty code', 'https://tovemark.com/desktop-auth?code=', null],
    [
      'web link without code stays whole',
      'https://tovemark.com/desktop-auth',
      'https://tovemark.com/desktop-auth',
    ],
    ['bare token', 'secret-token', 'secret-token'],
    ['token with spaces around', '  secret-token \t', 'secret-token'],
    ['link with spaces around', ' tovemark://auth?code=T \n', 'T'],
    ['white space only', '   ', null],
    ['empty', '', null],
  ])('%s', (_name, input, expected) => {
    expect(tokenFromSignInInput(input)).toBe(expected);
  });

  it.each(['abc//def', '//token', 'not a url // at all'])(
    'throws for "%s", which holds "//" but is no URL',
    (input) => {
      expect(() => tokenFromSignInInput(input)).toThrow();
    },
  );
});

describe('firstSignInLink', () => {
  it.each([
    ['program path and link', ['C:\\tovemark.exe', 'tovemark://auth?code=A'], 'tovemark://auth?code=A'],
    [
      'two links: the first wins',
      ['/bin/tovemark', 'tovemark://x?code=1', 'tovemark://y?code=2'],
      'tovemark://x?code=1',
    ],
    ['scheme compared case-sensitively', ['/bin/tovemark', 'Tovemark://auth?code=A'], undefined],
    ['no link', ['/bin/tovemark', '--flag'], undefined],
    ['not strings', [1, null, { a: 1 }], undefined],
  ])('%s', (_name, args, expected) => {
    expect(firstSignInLink(args)).toBe(expected);
  });
});

describe('signInUrl', () => {
  it('names the desktop callback page as one encoded component', () => {
    expect(signInUrl('https://tovemark.com')).toBe(
      'https://tovemark.com/api/auth/signin?callbackUrl=https%3A%2F%2Ftovemark.com%2Fdesktop-auth',
    );
    expect(signInUrl("http://127.0.0.1:4010/a b!~*'()")).toBe(
      "http://127.0.0.1:4010/a b!~*'()/api/auth/signin?callbackUrl=http%3A%2F%2F127.0.0.1%3A4010%2Fa%20b!~*'()%2Fdesktop-auth",
    );
  });
});

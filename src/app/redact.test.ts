import { describe, expect, it } from 'vitest';
import { FILTERED, redact } from './redact';

describe('redact', () => {
  it.each([
    ['a sign-in link', 'tovemark://auth?code=abc123', `tovemark://auth?code=${FILTERED}`],
    [
      'a later parameter',
      'tovemark://auth?state=1&code=abc123&x=2',
      `tovemark://auth?state=1&code=${FILTERED}&x=2`,
    ],
    [
      'an encoded link',
      'next=tovemark:%2F%2Fauth%3Fcode%3Dab%2Bc%26x%3D1',
      `next=tovemark:%2F%2Fauth%3Fcode%3D${FILTERED}%26x%3D1`,
    ],
    ['a bearer header text', 'Authorization: Bearer abc.def', `Authorization: Bearer ${FILTERED}`],
    ['the stored token in a message', 'token tok-123456 was refused', `token ${FILTERED} was refused`],
    ['a harmless text', 'decode=1&barcode', 'decode=1&barcode'],
  ])('%s', (_n, input, expected) => {
    expect(redact(input, ['tok-123456'])).toBe(expected);
  });

  it('blanks Authorization in objects, header pairs and class instances, and keeps the rest', () => {
    class Headers {
      Authorization = 'Bearer x';
      Accept = 'json';
    }
    const error = Object.assign(new Error('failed'), { config: { headers: new Headers(), url: '/api/x' } });
    const cyclic: Record<string, unknown> = { authorization: 'Bearer y' };
    cyclic.self = cyclic;
    const out = redact({
      error,
      pairs: [
        ['authorization', 'Bearer z'],
        ['accept', 'json'],
      ],
      cyclic,
    }) as any;
    expect(out.error).toMatchObject({
      name: 'Error',
      message: 'failed',
      config: { headers: { Authorization: FILTERED, Accept: 'json' }, url: '/api/x' },
    });
    expect(out.pairs).toEqual([
      ['authorization', FILTERED],
      ['accept', 'json'],
    ]);
    expect(out.cyclic.authorization).toBe(FILTERED);
    expect(out.cyclic.self).toBe(out.cyclic);
  });
});

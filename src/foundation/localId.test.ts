import { afterEach, describe, expect, it, vi } from 'vitest';
import { newLocalId } from './localId';

describe('newLocalId', () => {
  afterEach(() => vi.restoreAllMocks());

  it('is "R-", the time in base 36 and six random characters', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1_700_000_000_000);
    const id = newLocalId();
    expect(id).toMatch(/^R-[0-9a-z]+[0-9a-z]{6}$/);
    expect(id.slice(2, -6)).toBe((1_700_000_000_000).toString(36));
  });

  it('has six random characters even when the random source gives zeros and out-of-range bytes', () => {
    let call = 0;
    vi.spyOn(crypto, 'getRandomValues').mockImplementation(<T extends ArrayBufferView | null>(a: T): T => {
      const bytes = a as unknown as Uint8Array;
      bytes.fill(call++ === 0 ? 255 : 0); // first draw is all rejected
      return a;
    });
    expect(newLocalId().slice(-6)).toBe('000000');
  });

  it('does not repeat within one millisecond', () => {
    vi.spyOn(Date, 'now').mockReturnValue(1);
    const ids = new Set(Array.from({ length: 2000 }, newLocalId));
    expect(ids.size).toBe(2000);
  });
});

const DIGITS = '0123456789abcdefghijklmnopqrstuvwxyz';

/** Six random base-36 characters, unbiased (bytes at or above 252 are drawn again). */
function randomPart(): string {
  let out = '';
  const bytes = new Uint8Array(16);
  while (out.length < 6) {
    crypto.getRandomValues(bytes);
    for (const b of bytes) {
      if (b < 252 && out.length < 6) out += DIGITS[b % 36];
    }
  }
  return out;
}

/** A new local id: "R-", the time in milliseconds in base 36, six random characters. */
export function newLocalId(): string {
  return 'R-' + Date.now().toString(36) + randomPart();
}

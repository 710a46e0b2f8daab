import { expect, it } from 'vitest';
import { opensOnList } from './screens';

it.each([
  ['#/connected/db-1', undefined, true],
  ['#/connected/db-1', 'db-2', true],
  ['', 'db-2', true],
  ['#/', 'db-2', true],
  ['#/', undefined, false],
  ['', undefined, false],
  ['#/settings', 'db-2', false],
  ['#/connectedness', undefined, false],
])('the page at %j with the last list %j opens on a list: %s', (hash, last, onList) => {
  expect(opensOnList(hash, last)).toBe(onList);
});

import { expect, it } from 'vitest';
import { appendedTo, noteAppended } from './lastList';

// a → b → c, and d made from a after b was: the line from a now goes to d.
const a = ['1'];
const b = [...a, '2'];
const c = [...b, '3', '4'];
noteAppended(a, b, ['2']);
noteAppended(b, c, ['3', '4']);
const e = [...c, '5'];
noteAppended(c, e, ['5']);
const d = [...a, 'x'];
noteAppended(a, d, ['x']);

it.each([
  ['one step', b, c, ['3', '4']],
  ['several steps, what each added in order', b, e, ['3', '4', '5']],
  ['a list grown from an older one since', a, d, ['x']],
  ['along a line given up for another', a, c, undefined],
  ['the other way', c, b, undefined],
  ['a list with itself', c, c, undefined],
])('%s', (_, from, to, added) => {
  expect(appendedTo(from, to)).toEqual(added);
});

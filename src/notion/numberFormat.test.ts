import fc from 'fast-check';
import { describe, expect, it } from 'vitest';
import { formatNumber, parseNumber } from './numberFormat';
import { numberFormatPrefixes } from './vocabulary';

describe('formatNumber', () => {
  it.each([
    [undefined, 'percent', ''],
    ['', 'percent', ''],
    [null, 'dollar', ''],
    ['', 'dollar', ''],
    [1234.5, 'number', '1234.5'],
    ['1234.5', 'number', '1234.5'],
    [1234.5, 'number_with_commas', '1,234.5'],
    [1234567, 'euro', '€1,234,567'],
    [-1234, 'dollar', '$-1,234'],
    [123, 'dollar', '$123'],
    [0, 'dollar', '$0'],
    [0.125, 'percent', '12.5%'],
    [0.07, 'percent', '7%'],
    [0.1 + 0.2, 'percent', '30%'],
    [0.123456789, 'percent', '12.3456789%'],
    [0, 'percent', '0%'],
    // only the digits before the decimal point are grouped
    [1234.5678, 'dollar', '$1,234.5678'],
    [0.12345678, 'franc', 'CHF 0.12345678'],
    [1e21, 'dollar', '$1e+21'],
    [1234567e-13, 'yen', '¥1.234567e-7'],
    [0.1 + 0.2, 'number', '0.30000000000000004'],
    [1234567, 'no_such_format', '1,234,567'],
    [1234567, undefined, '1,234,567'],
    ['98765', 'won', '₩98,765'],
  ])('%j in %j gives %j', (value, format, expected) => {
    expect(formatNumber(value, format)).toBe(expected);
  });
});

describe('parseNumber', () => {
  it.each([
    ['CHF 1,234.5', 'franc', 1234.5],
    ['', 'franc', ''],
    [undefined, 'number', ''],
    ['abc', 'number', NaN],
    ['12.5', 'number', 12.5],
    ['12.5%', 'percent', 0.125],
    ['12.5', 'percent', 0.125],
    ['7%', 'percent', 0.07],
    ['abc', 'percent', NaN],
    ['$', 'dollar', 0],
    ['ARS 1,000', 'argentine_peso', 1000],
    ['€1,234,567', 'euro', 1234567],
    ['1,234,567', 'no_such_format', 1234567],
    ['abc', 'dollar', NaN],
  ])('%j in %j reads as %j', (text, format, expected) => {
    expect(parseNumber(text, format)).toBe(expected);
  });
});

const allFormats = ['number', 'percent', ...Object.keys(numberFormatPrefixes), 'no_such_format', undefined];

describe('formatNumber then parseNumber', () => {
  const values = [0, 1, -1, 7, 0.5, 0.125, 0.07, -1234.5, 1234567.891, 0.1 + 0.2, 1e21, 1e-7, 99.99, 1 / 3];

  it.each(allFormats)('gives the same number back in the format %j', (format) => {
    for (const value of values) {
      const back = parseNumber(formatNumber(value, format), format);
      // A percentage is shown to 15 digits, so 0.1 + 0.2 reads back as 0.3: the text survives.
      if (format === 'percent') expect(formatNumber(back, format)).toBe(formatNumber(value, format));
      else expect(back).toBe(value);
    }
  });

  it('gives back any double in every format but percent', () => {
    const doubles = fc.double({ noNaN: true }).filter((x) => !Object.is(x, -0));
    for (const format of allFormats.filter((f) => f !== 'percent')) {
      fc.assert(
        fc.property(doubles, (x) => parseNumber(formatNumber(x, format), format) === x),
        { numRuns: 300 },
      );
    }
  });

  it('reads a percentage back to one that prints the same', () => {
    // x * 100 can map two doubles to one, so the text, not the double, is what survives.
    fc.assert(
      fc.property(fc.double({ noNaN: true, min: -1e12, max: 1e12 }), (x) => {
        const text = formatNumber(x, 'percent');
        return formatNumber(parseNumber(text, 'percent'), 'percent') === text;
      }),
      { numRuns: 2000 },
    );
  });
});

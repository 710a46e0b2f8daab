import { numberFormatPrefixes } from './vocabulary';

type NumberInput = number | string | null | undefined;

function isEmpty(value: NumberInput): value is null | undefined | '' {
  return value === undefined || value === null || value === '';
}

/** Puts "," between groups of three digits of the whole-number part only. */
function groupWholeDigits(text: string): string {
  const end = text.search(/[.eE]/);
  const whole = end < 0 ? text : text.slice(0, end);
  const rest = end < 0 ? '' : text.slice(end);
  return whole.replace(/\B(?=(\d{3})+(?!\d))/g, ',') + rest;
}

export function formatNumber(value: NumberInput, format: string | null | undefined): string {
  if (isEmpty(value)) return '';
  if (format === 'number') return String(value);
  // Scaling by 100 adds binary noise (0.07 × 100 = 7.000000000000001): 15 significant digits
  // is what a double holds reliably, and what a person reads.
  if (format === 'percent') return `${String(Number((Number(value) * 100).toPrecision(15)))}%`;
  const prefix = (format && numberFormatPrefixes[format]) || '';
  return prefix + groupWholeDigits(String(value));
}

const doubleView = new Float64Array(1);
const bitsView = new BigInt64Array(doubleView.buffer);

function neighbour(x: number, steps: number): number {
  doubleView[0] = x;
  bitsView[0] += BigInt(steps);
  return doubleView[0];
}

/**
 * Reads a percentage back into the stored fraction. The decimal point is moved two places
 * in the text, so 12.5 gives 0.125; when that fraction does not print as the same percentage
 * again, the nearest doubles are tried, so a formatted percentage reads back to itself.
 */
function readPercent(text: string): number {
  const percent = Number(text.replace(/[%,]/g, '').trim());
  if (!Number.isFinite(percent)) return percent / 100;
  const [mantissa, exponent = '0'] = String(percent).split('e');
  const fraction = Number(`${mantissa}e${Number(exponent) - 2}`);
  if (fraction * 100 === percent || fraction === 0) return fraction;
  for (const steps of [1, -1, 2, -2]) {
    const candidate = neighbour(fraction, steps);
    if (candidate * 100 === percent) return candidate;
  }
  return fraction;
}

export function parseNumber(text: string | null | undefined, format: string | null | undefined): number | '' {
  if (text === undefined || text === null || text === '') return '';
  if (format === 'number') return Number(text);
  if (format === 'percent') return readPercent(text);
  const prefix = (format && numberFormatPrefixes[format]) || '';
  const bare = prefix ? text.replace(prefix, '') : text;
  return Number(bare.replace(/,/g, ''));
}

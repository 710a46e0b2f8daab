import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { formatDate } from './formatDate';
import { DateFormatType } from './vocabulary';

// Tokyo is UTC+9 all year: a late UTC evening is already the next day there.
const originalTz = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'Asia/Tokyo';
});
afterAll(() => {
  process.env.TZ = originalTz;
  if (originalTz === undefined) delete process.env.TZ;
});

describe('formatDate', () => {
  it.each([
    ['2024-03-05', DateFormatType.YEAR_MONTH, '2024-3'],
    ['2024-03-05', DateFormatType.YEAR, '2024'],
    ['2024-03-05', DateFormatType.NOTION_DATE, '2024-03-05'],
    ['2024-12-01', DateFormatType.YEAR_MONTH, '2024-12'],
    // date-times are converted to local time before formatting
    ['2024-01-31T20:00:00.000Z', DateFormatType.NOTION_DATE, '2024-02-01'],
    ['2024-12-31T15:30:00.000Z', DateFormatType.YEAR, '2025'],
    ['2024-12-31T15:30:00.000Z', DateFormatType.YEAR_MONTH, '2025-1'],
    ['2024-01-31T14:59:00.000Z', DateFormatType.NOTION_DATE, '2024-01-31'],
    ['2024-01-31T23:00:00-05:00', DateFormatType.NOTION_DATE, '2024-02-01'],
  ])('%s as %s gives %s', (date, type, expected) => {
    expect(formatDate(date, type)).toBe(expected);
  });

  it('reads a date without time as local midnight, not as UTC', () => {
    // Read as UTC it would still be 5 March in Tokyo, so test the end of a day west of it too.
    expect(formatDate('2024-03-05', DateFormatType.NOTION_DATE)).toBe('2024-03-05');
    process.env.TZ = 'America/Los_Angeles';
    try {
      expect(formatDate('2024-03-05', DateFormatType.NOTION_DATE)).toBe('2024-03-05');
    } finally {
      process.env.TZ = 'Asia/Tokyo';
    }
  });

  it.each([
    [undefined, DateFormatType.NOTION_DATE],
    ['', DateFormatType.NOTION_DATE],
    ['not a date', DateFormatType.NOTION_DATE],
    ['2024-03-05', 'week'],
    ['2024-03-05', undefined],
  ])('gives nothing for %j with %j', (date, type) => {
    expect(formatDate(date, type)).toBeUndefined();
  });

  describe('human date with a fixed clock', () => {
    beforeAll(() => {
      vi.useFakeTimers();
      vi.setSystemTime(new Date('2024-03-05T12:00:00.000Z'));
    });
    afterEach(() => undefined);
    afterAll(() => {
      vi.useRealTimers();
    });

    it.each([
      ['2024-03-08T12:00:00.000Z', 'in 3 days'],
      ['2024-02-04T12:00:00.000Z', 'a month ago'],
      ['2024-03-05T11:59:50.000Z', 'a few seconds ago'],
      ['2024-03-05T14:00:00.000Z', 'in 2 hours'],
      ['2024-03-04T12:00:00.000Z', 'a day ago'],
      ['2022-03-05T12:00:00.000Z', '2 years ago'],
    ])('%s is %s', (date, expected) => {
      expect(formatDate(date, DateFormatType.HUMAN_DATE)).toBe(expected);
    });
  });
});

import { describe, expect, it } from 'vitest';
import type { NotionPage } from '../notion/types';
import { CalculateScheme } from '../notion/vocabulary';
import { aggregate, aggregationOptions } from './aggregation';
import type { BlockConfig } from './types';

const row = (properties: NotionPage['properties']) => ({ data: { id: 'x', properties } });
const amount = (number: unknown) => ({ Amount: { id: 'amt', type: 'number', number } });

// Four items: two amounts, one empty amount, one without the entry at all.
const rows = [row(amount(1.5)), row(amount(null)), row({}), row(amount(2.25))];

const config = (calculate: BlockConfig['calculate']): BlockConfig => ({ calculate });

describe('aggregate', () => {
  it.each<[string, BlockConfig | undefined, { data: NotionPage }[], string | undefined]>([
    ['count-all', config({ field: 'amt', scheme: CalculateScheme.COUNT_ALL }), rows, '4'],
    ['absent scheme counts all', config({ field: 'amt' }), rows, '4'],
    [
      'count-empty counts empty values and missing entries',
      config({ field: 'amt', scheme: CalculateScheme.COUNT_EMPTY }),
      rows,
      '2',
    ],
    ['count-not-empty', config({ field: 'amt', scheme: CalculateScheme.COUNT_NOT_EMPTY }), rows, '2'],
    ['sum', config({ field: 'amt', scheme: CalculateScheme.SUM }), rows, '3.75'],
    [
      'sum is shown unrounded',
      config({ field: 'amt', scheme: CalculateScheme.SUM }),
      [row(amount(0.1)), row(amount(0.2))],
      '0.30000000000000004',
    ],
    [
      'sum adds 0 for values that are not numbers',
      config({ field: 'amt', scheme: CalculateScheme.SUM }),
      [
        row(amount(5)),
        row(amount('7')),
        row({ Amount: { id: 'amt', type: 'formula', formula: { number: 3 } } }),
      ],
      '5',
    ],
    ['format with one marker', config({ field: 'amt', format: 'Total: %s items' }), rows, 'Total: 4 items'],
    [
      'format with two markers fills the first',
      config({ field: 'amt', format: '%s of %s' }),
      rows,
      '4 of %s',
    ],
    ['format without a marker', config({ field: 'amt', format: 'Many' }), rows, 'Many'],
    ['format with a replacement pattern', config({ field: 'amt', format: '$& %s' }), rows, '$& 4'],
    ['empty format', config({ field: 'amt', format: '' }), rows, '4'],
    ['field that no row holds', config({ field: 'other' }), rows, undefined],
    ['no rows', config({ field: 'amt' }), [], undefined],
    ['null field', config({ field: null }), rows, undefined],
    ['no calculate', {}, rows, undefined],
    ['no configuration', undefined, rows, undefined],
  ])('%s', (_name, cfg, list, expected) => {
    expect(aggregate(cfg, list)).toBe(expected);
  });

  it('finds the property name from the first row that holds the field', () => {
    const renamed = [
      row({}),
      row({ Cost: { id: 'amt', type: 'number', number: 4 } }),
      row({ Cost: { id: 'amt', type: 'number', number: 6 } }),
    ];
    expect(aggregate(config({ field: 'amt', scheme: CalculateScheme.SUM }), renamed)).toBe('10');
    expect(aggregate(config({ field: 'amt', scheme: CalculateScheme.COUNT_EMPTY }), renamed)).toBe('1');
  });
});

describe('aggregationOptions', () => {
  const count = {
    label: 'Count',
    options: [
      { value: 'count-all', label: 'Count all' },
      { value: 'count-empty', label: 'Count empty' },
      { value: 'count-not-empty', label: 'Count not empty' },
    ],
  };
  it.each([
    ['number', [{ label: 'Math', options: [{ value: 'sum', label: 'Sum' }] }, count]],
    ['select', [count]],
    [undefined, [count]],
  ])('for %j', (type, expected) => {
    expect(aggregationOptions(type)).toEqual(expected);
  });
});

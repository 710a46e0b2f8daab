// @vitest-environment jsdom
import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { PageHeader } from './PageHeader';

const styleRules = () =>
  [...document.querySelectorAll('style')].reduce(
    (n, style) => n + (style.sheet?.cssRules.length ?? 0) + (style.textContent ?? '').length,
    0,
  );

describe('PageHeader', () => {
  it('stacks its backdrop at backZIndex (10 without one), and a new value makes no new style rule', () => {
    const { container, rerender } = render(<PageHeader />);
    const backdrop = () => container.querySelector<HTMLElement>('.page-header')!;
    expect(getComputedStyle(backdrop()).zIndex).toBe('10');
    rerender(<PageHeader backZIndex={5001} />);
    const rules = styleRules();
    for (const z of [5101, 5201, 5301]) {
      rerender(<PageHeader backZIndex={z} />);
      expect(getComputedStyle(backdrop()).zIndex).toBe(String(z));
    }
    expect(styleRules()).toBe(rules);
  });
});

// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { act, render } from '@testing-library/react';
import { AfterFirstPaint } from './usePaintedOnce';

afterEach(() => vi.useRealTimers());

describe('content that comes in the frame after its holder first painted', () => {
  it('is absent in the first frame and comes after it was painted, telling once', () => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'],
    });
    const shown = vi.fn();
    const page = render(
      <AfterFirstPaint onShown={shown}>
        <p>form</p>
      </AfterFirstPaint>,
    );
    expect(page.queryByText('form')).toBeNull();
    // The frame's callbacks run, but the frame is not painted until they are done.
    act(() => void vi.advanceTimersToNextFrame());
    expect(page.queryByText('form')).toBeNull();
    act(() => void vi.runOnlyPendingTimers());
    expect(page.getByText('form')).toBeTruthy();
    act(() => void vi.advanceTimersByTime(1000));
    expect(shown).toHaveBeenCalledTimes(1);
  });

  it('leaves nothing running when it goes before its frame', () => {
    vi.useFakeTimers({
      toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame'],
    });
    const shown = vi.fn();
    const page = render(<AfterFirstPaint onShown={shown}>form</AfterFirstPaint>);
    page.unmount();
    expect(vi.getTimerCount()).toBe(0);
    expect(shown).not.toHaveBeenCalled();
  });
});

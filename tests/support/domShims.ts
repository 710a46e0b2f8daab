// For jsdom tests: what the UI library asks of the DOM beyond jsdom: the media query API, and
// computed styles of pseudo-elements (it measures the scroll bar with one), which jsdom answers
// with an error; the element's own style stands in.
export function installMatchMedia(): void {
  if (typeof window === 'undefined') return;
  const computed = window.getComputedStyle.bind(window);
  if (!(computed as { pseudoShim?: true }).pseudoShim) {
    const shim = (elt: Element) => computed(elt);
    window.getComputedStyle = Object.assign(shim, { pseudoShim: true as const });
  }
  if (typeof window.matchMedia === 'function') return;
  window.matchMedia = ((query: string) => ({
    matches: false,
    media: query,
    onchange: null,
    addListener: () => {},
    removeListener: () => {},
    addEventListener: () => {},
    removeEventListener: () => {},
    dispatchEvent: () => false,
  })) as unknown as typeof window.matchMedia;
}

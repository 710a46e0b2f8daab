/** A Web Storage in memory, with an optional quota in characters (keys plus values). */
export class MemoryStorage implements Storage {
  private map = new Map<string, string>();
  constructor(public quota = Infinity) {}

  get length(): number {
    return this.map.size;
  }
  clear(): void {
    this.map.clear();
  }
  getItem(key: string): string | null {
    return this.map.has(key) ? this.map.get(key)! : null;
  }
  key(index: number): string | null {
    return [...this.map.keys()][index] ?? null;
  }
  removeItem(key: string): void {
    this.map.delete(key);
  }
  setItem(key: string, value: string): void {
    const old = this.map.get(key);
    const used = this.used() - (old === undefined ? 0 : key.length + old.length);
    if (used + key.length + value.length > this.quota) {
      const e = new Error("Failed to execute 'setItem' on 'Storage': quota exceeded");
      e.name = 'QuotaExceededError';
      throw e;
    }
    this.map.set(key, String(value));
  }
  used(): number {
    let n = 0;
    for (const [k, v] of this.map) n += k.length + v.length;
    return n;
  }
}

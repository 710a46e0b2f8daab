import { describe, expect, it } from 'vitest';
import { EventBus } from './eventBus';

describe('EventBus', () => {
  it('calls listeners in order; one that removes itself still lets the next run', () => {
    const bus = new EventBus();
    const log: string[] = [];
    const first = (p: unknown) => {
      log.push(`first ${p}`);
      bus.off('e', first);
    };
    bus.on('e', first);
    bus.on('e', (p) => log.push(`second ${p}`));
    bus.trigger('e', 1);
    bus.trigger('e', 2);
    expect(log).toEqual(['first 1', 'second 1', 'second 2']);
  });

  it('takes the list once: a listener added or removed during trigger counts next time', () => {
    const bus = new EventBus();
    const log: string[] = [];
    const late = () => log.push('late');
    const victim = () => log.push('victim');
    bus.on('e', () => {
      log.push('adder');
      bus.on('e', late);
      bus.off('e', victim);
    });
    bus.on('e', victim);
    bus.trigger('e');
    expect(log).toEqual(['adder', 'victim']);
    log.length = 0;
    bus.trigger('e');
    expect(log).toEqual(['adder', 'late']); // the second 'late' added now runs next time
  });

  it('off removes every occurrence; on returns the remover; keys become strings', () => {
    const bus = new EventBus();
    let n = 0;
    const l = () => n++;
    bus.on('e', l);
    const remove = bus.on('e', l);
    bus.trigger('e');
    expect(n).toBe(2);
    remove();
    bus.trigger('e');
    expect(n).toBe(2);
    bus.on(42, l);
    bus.trigger('42');
    expect(n).toBe(3);
    expect(() => bus.trigger('nobody')).not.toThrow();
  });
});

// Screenshots of the check list in the real shell (WebKitGTK under Xvfb) with the product's page,
// light and dark: the every-property list with its groups and totals, one placed value of each
// display type, and the detail open, with the page body's shadow beside its sides. Pictures
// named by the data are not reachable here, so their places show what the page shows without
// them. Run through scripts/e2e.sh; the pictures go to test-artefacts/e2e/.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll, expect, it } from 'vitest';
import { startService, type StandInService } from '../../../tests/service/server';
import { TEST_TOKEN } from '../../../tests/service/fixtures/index';
import { ALL_TYPES_DB } from '../../../tests/service/fixtures/databases';
import { checklistData } from '../../../tests/service/fixtures/checklist';
import { newProfile, pageShellLaunches, servicePort, stillScreen } from './harness';

let service: StandInService | undefined;
const launch = pageShellLaunches();

afterAll(async () => {
  await service?.close();
});

for (const theme of ['light', 'dark'] as const) {
  it(`draws every field type with groups, totals and the detail open (${theme})`, async () => {
    service ??= await startService({ port: servicePort, dataset: (d) => Object.assign(d, checklistData(d)) });
    const env = newProfile(`screens-${theme}`);
    // The system's dark preference, as the desktop would set it.
    if (theme === 'dark') {
      mkdirSync(join(env.XDG_CONFIG_HOME!, 'gtk-3.0'), { recursive: true });
      writeFileSync(
        join(env.XDG_CONFIG_HOME!, 'gtk-3.0', 'settings.ini'),
        '[Settings]\ngtk-application-prefer-dark-theme=true\n',
      );
    }
    const shell = launch(env);
    await shell.openSignedIn(TEST_TOKEN, ALL_TYPES_DB);
    const headings = await shell.until('the rows under their headings', () => {
      const texts = [...document.querySelectorAll('.group-subtitle')].map((e) => e.textContent);
      return document.querySelectorAll('.item-row').length >= 3 && texts.length >= 2 && texts;
    });
    expect(headings).toEqual(['Low(1 estimated)', 'Done(1 estimated)']);
    // The title of the full item is a link; its body opens the detail.
    await shell.run(() => {
      const row = [...document.querySelectorAll('.item-row')].find((e) =>
        e.textContent?.includes('Everything set, still to do'),
      );
      (row?.querySelector('.list-item__desc') as HTMLElement | null)?.click();
      return !!row;
    });
    await shell.until(
      'the detail',
      () => !!document.querySelector('.connected-block-item-detail .property-form'),
    );
    expect(await shell.run(() => document.documentElement.classList.contains('theme--dark'))).toBe(
      theme === 'dark',
    );
    await stillScreen(env);
    shell.shot(`screens-every-field-${theme}`);

    // The body's shadow beside its sides (the side bar's edge and the detail's) has the pixels of
    // a shadow cast by the whole body, as the style sheet first drew it; and it is there at all.
    await shell.shown();
    const body = await shell.run(() => {
      const r = document.querySelector('.app-shell__body')!.getBoundingClientRect();
      return { left: Math.round(r.left), right: Math.round(r.right), height: Math.round(r.height) };
    });
    expect(body.left).toBeGreaterThan(0);
    expect(body.right).toBeLessThan(await shell.run(() => innerWidth));
    const shadowAs = async (drawn: 'shipped' | 'whole box' | 'none') => {
      await shell.run((_b, how) => {
        document.getElementById('shadow-as')?.remove();
        if (how === 'shipped') return true;
        const style = document.createElement('style');
        style.id = 'shadow-as';
        style.textContent =
          '.app-shell__shadow::before, .app-shell__shadow::after { display: none !important; }' +
          (how === 'whole box'
            ? '.app-shell__shadow { box-shadow: 0 0 2px rgba(0, 0, 0, .2); }' +
              '.theme--dark .app-shell__shadow { box-shadow: 0 0 2px rgba(0, 0, 0, 1); }'
            : '');
        document.head.appendChild(style);
        return true;
      }, drawn);
      await stillScreen(env);
      return [2, body.height >> 1, body.height - 3].flatMap((y) =>
        [body.left, body.right].map((x) => shell.strip(x - 8, y, 16).join(' ')),
      );
    };
    const shipped = await shadowAs('shipped');
    const wholeBox = await shadowAs('whole box');
    expect(shipped).toEqual(wholeBox);
    expect(await shadowAs('none')).not.toEqual(wholeBox);
    await shadowAs('shipped');
    expect(await shell.quit()).toBe(0);
  });
}

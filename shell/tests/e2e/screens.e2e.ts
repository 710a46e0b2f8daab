// Screenshots of the check list in the real shell (WebKitGTK under Xvfb) with the product's page,
// light and dark: the every-property list with its groups and totals, one placed value of each
// display type, and the detail open. Pictures named by the data are not reachable here, so their
// places show what the page shows without them. Run through scripts/e2e.sh; the pictures go to
// test-artefacts/e2e/.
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
    expect(await shell.quit()).toBe(0);
  });
}

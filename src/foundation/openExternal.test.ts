// @vitest-environment jsdom
import { beforeAll, expect, it } from 'vitest';
import { waitFor } from '@testing-library/react';
import { installStandIn, type StandInControl } from '../../tests/support/installStandIn';
import { supportEmail } from './config';
import { externalLinkTarget, openExternal } from './openExternal';

let shell: StandInControl;
beforeAll(() => {
  shell = installStandIn();
});

it.each<[string, string | null]>([
  ['https://tovemark.test/tos', 'https://tovemark.test/tos'],
  ['http://example.test/a b', 'http://example.test/a%20b'],
  ['HTTPS://Example.test', 'https://example.test/'],
  [`mailto:${supportEmail}`, `mailto:${supportEmail}`],
  [`mailto:${supportEmail.toUpperCase()}`, `mailto:${supportEmail}`],
  [`mailto:${supportEmail}?body=x`, null],
  ['mailto:someone@else.test', null],
  ['file:///etc/passwd', null],
  ['javascript:alert(1)', null],
  ['tovemark://auth?code=x', null],
  ['smb://host/share', null],
  ['C:\\Windows\\calc.exe', null],
  ['/relative/path', null],
  ['', null],
])('%j opens as %j', (url, target) => {
  expect(externalLinkTarget(url)).toBe(target);
});

it('sends only the links it allows to the shell', async () => {
  await openExternal('file:///etc/passwd');
  await openExternal('https://tovemark.test/privacy-policy');
  await waitFor(() => expect(shell.state.opened).toEqual(['https://tovemark.test/privacy-policy']));
  expect(shell.calls.filter((c) => c.cmd === 'plugin:shell|open').map((c) => c.args.path)).toEqual([
    'https://tovemark.test/privacy-policy',
  ]);
});

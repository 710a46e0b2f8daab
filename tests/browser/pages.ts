// What the browser tests share: the stand-in service's control with its reset before each case,
// and page objects for the parts of the page they drive, which keep the UI library's class
// names in one place.
import type { Page } from 'playwright-core';
import { beforeEach, inject } from 'vitest';
import type { Dataset } from '../service/fixtures/index';
import { ServiceControl } from '../service/server';

/** The control of the stand-in service that the global set-up started. */
export const service = () => new ServiceControl(inject('serviceUrl'));

/** Before each case: the stand-in service reset, then given `data` (or what it makes of the reset data). */
export function freshServiceEach(data?: Partial<Dataset> | ((current: Dataset) => Partial<Dataset>)): void {
  beforeEach(async () => {
    const control = service();
    await control.reset();
    if (typeof data === 'function') await control.setData(data(await control.data()));
    else if (data) await control.setData(data);
  });
}

/** The requests the stand-in service logged with `method` and a path matching `path`. */
export async function requests(method: string, path: RegExp) {
  return (await service().log()).filter((r) => r.method === method && path.test(r.path));
}

const treeNodes = '.nav-tree .ant-tree-list .ant-tree-treenode';

/** The side bar's navigation tree. */
export function navTree(page: Page) {
  return {
    /** The node of the list or group titled `title`. */
    node: (title: string) => page.locator(treeNodes, { hasText: title }),
    /** A node's title text. */
    title: (title: string) => page.locator('.nav-tree .ant-tree-title', { hasText: title }),
    /** Waits until the tree shows a node. */
    shown: () => page.locator(treeNodes).first().waitFor(),
    /** The tree as shown: top-level titles, and a group's lists as "Group/List". */
    titles: () =>
      page.$$eval(treeNodes, (nodes) => {
        let group = '';
        return nodes.map((n) => {
          const title = (n.querySelector('.ant-tree-title') as HTMLElement).innerText.trim();
          const nested = n.querySelectorAll('.ant-tree-indent-unit').length > 0;
          if (!nested) {
            group = n.querySelector('.nav-tree__group') ? title : '';
            return title;
          }
          return `${group}/${title}`;
        });
      }),
  };
}

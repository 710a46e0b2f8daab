// Minimal stand-in until the full module lands.
interface Block {
  blockId: string;
}
interface Page {
  id: string;
}

export const localFirstBlockApi = {
  async fetchConnectedBlockList<B extends Block = Block>(): Promise<B[]> {
    return [];
  },
  async createConnectedBlocks<B extends Block>(blocks: B[]): Promise<B[]> {
    return blocks;
  },
  async updateConnectedBlock<B extends Block = Block>(_blockId: string, _patch: Partial<B>): Promise<B | undefined> {
    return undefined;
  },
  async removeConnectedBlock(_blockId: string): Promise<void> {},
};

export const localFirstPageApi = {
  async fetchDatabaseItemList<P extends Page = Page>(_databaseId: string, _workspaceId: string): Promise<P[]> {
    return [];
  },
  async createDatabaseItem<P extends Page>(_databaseId: string, _workspaceId: string, page: P): Promise<P | undefined> {
    return page;
  },
  async updateDatabaseItem<P extends Page = Page>(
    _databaseId: string,
    _workspaceId: string,
    _pageId: string,
    _patch: { properties?: Record<string, unknown> } & Record<string, unknown>,
  ): Promise<P | undefined> {
    return undefined;
  },
  async removeDatabaseItem(_databaseId: string, _workspaceId: string, _pageId: string): Promise<void> {},
};

// "Import from Notion": the databases of each connected workspace; the ticked ones are connected
// in ticking order and the first opens.
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { Button, Flex } from 'antd';
import { accountInfoStore } from '../account/accountInfoStore';
import type { Workspace } from '../account/types';
import { appStateStore } from '../foundation/appStateStore';
import { newLocalId } from '../foundation/localId';
import { useAsyncCall } from '../foundation/useAsyncCall';
import { connectedBlockStore } from '../lists/connectedBlockStore';
import { errorStatus } from '../foundation/api';
import { pageMessage } from '../foundation/pageHandles';
import { databaseInfoApi } from '../notion/api';
import { databaseTitle, idWithoutDashes } from '../notion/recordFields';
import { notionStore } from '../notion/notionStore';
import { ListRow } from '../ui/ListRow';
import { RoundCheckbox } from '../ui/RoundCheckbox';
import { Section } from '../ui/Section';
import { importFooterSlot } from './footerSlot';
import { WorkspaceIcon } from './WorkspaceIcon';

const IMPORT_FAILED =
  'Import failed: Notion did not give the database. Nothing was connected; you can try again later or contact the developer.';

/**
 * Whether the service gives every chosen database. One it refuses (an error answer) would be
 * connected as a list without a schema; an unreachable service (offline) is left to the queue.
 */
async function allGiven(selected: SelectedDatabase[]): Promise<boolean> {
  const answers = await Promise.all(
    selected.map(({ blockId, workspaceId }) =>
      databaseInfoApi.fetchDatabaseInfo(blockId, workspaceId).then(
        () => true,
        (e) => errorStatus(e) === undefined,
      ),
    ),
  );
  return answers.every(Boolean);
}

interface SelectedDatabase {
  blockId: string;
  workspaceId: string;
}

interface WorkspaceDatabaseListProps {
  data: Workspace;
  selected: SelectedDatabase[];
  onSelectChange: (selected: SelectedDatabase[]) => void;
}

export function WorkspaceDatabaseList({ data, selected, onSelectChange }: WorkspaceDatabaseListProps) {
  const workspaceId = data.workspaceId;
  const results = notionStore((s) => s.databaseSearchResults[workspaceId]);
  const connected = connectedBlockStore((s) => s.blockIdList);
  const primaryColor = appStateStore((s) => s.primaryColor);
  const search = useAsyncCall((id: string) => notionStore.getState().searchDatabases(id));
  const { run } = search;
  useEffect(() => {
    void run(workspaceId);
  }, [run, workspaceId]);

  const toggle = (blockId: string, on: boolean) =>
    onSelectChange(
      on ? [...selected, { blockId, workspaceId }] : selected.filter((s) => s.blockId !== blockId),
    );

  return (
    <Section
      title={
        <Flex align="center" gap={8} style={{ display: 'inline-flex' }}>
          <WorkspaceIcon workspace={data} />
          {data.workspaceName}
        </Flex>
      }
    >
      {search.loading && !results ? (
        <ListRow title="Loading..." />
      ) : (
        (results ?? []).map((database) => {
          const blockId = idWithoutDashes(database.id);
          const isConnected = connected.includes(blockId);
          const isSelected = selected.some((s) => s.blockId === blockId);
          return (
            <ListRow
              key={blockId}
              className="workspace-database"
              icon={
                <RoundCheckbox
                  primaryColor={primaryColor}
                  checked={isConnected || isSelected}
                  disabled={isConnected}
                  onChange={(e) => toggle(blockId, e.target.checked)}
                />
              }
              title={databaseTitle(database) || 'Untitled'}
            />
          );
        })
      )}
    </Section>
  );
}

export function ImportDialog({ onClose }: { onClose: () => void }) {
  const workspaces = accountInfoStore((s) => s.profile?.workspaces);
  const [selected, setSelected] = useState<SelectedDatabase[]>([]);
  const [importing, setImporting] = useState(false);
  const navigate = useNavigate();
  const runImport = async () => {
    if (selected.length === 0) return;
    setImporting(true);
    if (!(await allGiven(selected))) {
      setImporting(false);
      void pageMessage().error(IMPORT_FAILED);
      return;
    }
    try {
      await connectedBlockStore.getState().connectBlocks(
        selected.map(({ blockId, workspaceId }) => ({
          blockId,
          workspaceId,
          _id: newLocalId(),
          blockType: 'database',
          type: 'todo',
        })),
      );
    } catch {
      // Stays open; connecting is local first, so this is rare.
      setImporting(false);
      return;
    }
    setImporting(false);
    navigate(`/connected/${selected[0].blockId}`);
    onClose();
  };
  return (
    <div className="import-dialog">
      {(Array.isArray(workspaces) ? workspaces : []).map((workspace) => (
        <WorkspaceDatabaseList
          key={workspace.workspaceId}
          data={workspace}
          selected={selected}
          onSelectChange={setSelected}
        />
      ))}
      <importFooterSlot.Source>
        <Button onClick={onClose}>Cancel</Button>
        <Button
          type="primary"
          disabled={selected.length === 0}
          loading={importing}
          onClick={() => void runImport()}
        >
          Import
        </Button>
      </importFooterSlot.Source>
    </div>
  );
}

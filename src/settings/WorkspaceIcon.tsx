// A workspace's icon: a picture through the image cache, an emoji as text, else the name's initial.
import { Avatar } from 'antd';
import type { Workspace } from '../account/types';
import { CachedAvatar } from '../ui/CachedImage';

export const initialOf = (name: string | undefined | null) =>
  name ? name.charAt(0).toUpperCase() : undefined;

const isPicture = (icon: string) => /^https?:\/\//i.test(icon) || icon.startsWith('data:image/');

export function WorkspaceIcon({ workspace }: { workspace: Workspace }) {
  const icon = typeof workspace.workspaceIcon === 'string' ? workspace.workspaceIcon.trim() : '';
  if (icon && !isPicture(icon)) {
    return (
      <Avatar
        size="small"
        shape="square"
        className="workspace-icon workspace-icon--emoji"
        style={{ background: 'transparent', fontSize: 16 }}
      >
        {icon}
      </Avatar>
    );
  }
  return (
    <CachedAvatar
      size="small"
      shape="square"
      className="workspace-icon"
      src={icon || undefined}
      cacheName={`workspace-${workspace.workspaceId}`}
    >
      {initialOf(workspace.workspaceName)}
    </CachedAvatar>
  );
}

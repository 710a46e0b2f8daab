export interface Workspace {
  workspaceId: string;
  workspaceName: string;
  workspaceIcon: string;
}

/** The signed-in user as the service describes it; other fields it sends are kept as they come. */
export interface Profile {
  id: string;
  name: string;
  email: string;
  image: string;
  workspaces: Workspace[];
  [key: string]: unknown;
}

export type SignInStatus = 'signedIn' | 'waiting' | 'signedOut';

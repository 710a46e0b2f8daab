// The page's routes, kept in the fragment of the page's address.
import { createHashRouter, type RouteObject } from 'react-router-dom';
import { ConnectedPage } from '../listPage/ConnectedPage';
import { HomePage } from '../settings/HomePage';
import { SettingsPage } from '../settings/SettingsPage';
import { RootLayout } from './RootLayout';

export const routes: RouteObject[] = [
  {
    path: '/',
    element: <RootLayout />,
    children: [
      { index: true, element: <HomePage /> },
      { path: '/connected/:blockId', element: <ConnectedPage /> },
      { path: '/settings', element: <SettingsPage /> },
    ],
  },
];

/** Made once at load. */
export const appRouter = createHashRouter(routes);

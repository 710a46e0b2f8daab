// The page's routes, kept in the fragment of the page's address.
import { lazy, Suspense } from 'react';
import { createHashRouter, type RouteObject } from 'react-router-dom';
import { RootLayout } from './RootLayout';

// The screens load when first shown: the first screen (the frame, the sign-in page) needs
// neither, and the frame is revealed without waiting for them.
const ConnectedPage = lazy(() => import('../listPage/ConnectedPage').then((m) => ({ default: m.ConnectedPage })));
const SettingsPage = lazy(() => import('../settings/SettingsPage').then((m) => ({ default: m.SettingsPage })));

export const routes: RouteObject[] = [
  {
    path: '/',
    element: <RootLayout />,
    children: [
      {
        path: '/connected/:blockId',
        element: (
          <Suspense fallback={null}>
            <ConnectedPage />
          </Suspense>
        ),
      },
      {
        path: '/settings',
        element: (
          <Suspense fallback={null}>
            <SettingsPage />
          </Suspense>
        ),
      },
    ],
  },
];

/** Made once at load. */
export const appRouter = createHashRouter(routes);

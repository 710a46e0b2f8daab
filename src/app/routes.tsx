// The page's routes, kept in the fragment of the page's address.
import { lazy, Suspense, type ReactNode } from 'react';
import { createHashRouter, type RouteObject } from 'react-router-dom';
import { RootLayout } from './RootLayout';
import { LIST_ROUTE, loadConnectedPage, loadHomePage, loadSettingsPage, screenOf } from './screens';

// The screens load when first shown: the first screen (the frame, the sign-in page) needs
// none of them, and the frame is revealed without waiting for them, except that a start on a
// list draws the list with the frame (the boot waits for its code).
const HomePage = lazy(() => screenOf(loadHomePage, (m) => m.HomePage));
const ConnectedPage = lazy(() => screenOf(loadConnectedPage, (m) => m.ConnectedPage));
const SettingsPage = lazy(() => screenOf(loadSettingsPage, (m) => m.SettingsPage));

const screen = (element: ReactNode) => <Suspense fallback={null}>{element}</Suspense>;

const routes: RouteObject[] = [
  {
    path: '/',
    element: <RootLayout />,
    children: [
      { index: true, element: screen(<HomePage />) },
      { path: `${LIST_ROUTE}:blockId`, element: screen(<ConnectedPage />) },
      { path: '/settings', element: screen(<SettingsPage />) },
    ],
  },
];

/** Made once at load. */
export const appRouter = createHashRouter(routes);

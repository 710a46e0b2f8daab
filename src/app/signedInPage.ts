// What only a signed-in user sees and keeps beyond the screens; the sign-in page loads without it.
export { DetailDrawer } from '../ui/chrome/DetailDrawer';
export { HistoryButtons } from '../ui/sidebar/HistoryButtons';
export { SideBar } from '../ui/sidebar/SideBar';
export { SiderToggle } from '../ui/sidebar/SiderToggle';
export * from './signedInStores';

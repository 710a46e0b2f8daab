// The parts of the frame that only a signed-in user sees; the sign-in page loads without them.
export { HistoryButtons } from '../ui/sidebar/HistoryButtons';
export { SideBar } from '../ui/sidebar/SideBar';
export { SiderToggle } from '../ui/sidebar/SiderToggle';

import { App } from './App';
import { showUnseenNoticesOnShow } from './view/notice';

const mountPoint = document.getElementById('app');
if (mountPoint === null) {
  throw new Error('the page has no element with id "app" to mount the popup in');
}
new App(mountPoint);
showUnseenNoticesOnShow();

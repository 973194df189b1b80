import { App } from './App';

const mountPoint = document.getElementById('app');
if (mountPoint === null) {
  throw new Error('the page has no element with id "app" to mount the popup in');
}
new App(mountPoint);

// Runs before the page tests: they test the built page, so a missing build is a clear error.
import { requireBuild } from './harness.mjs';

try {
  requireBuild();
} catch (error) {
  console.error(error.message);
  process.exit(1);
}

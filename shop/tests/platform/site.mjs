// The site's backend as the platform runs it, over the stand-ins of its
// modules: import this first, then loadHttpFunctions().
import { register } from 'node:module';

register('./hooks.mjs', import.meta.url);

export { shop } from './wix-ecom-backend.mjs';
export { vault } from './wix-secrets-backend.v2.mjs';

// The module of the site's HTTP functions.
export function loadHttpFunctions() {
  return import(new URL('../../backend/http-functions.js', import.meta.url).href);
}

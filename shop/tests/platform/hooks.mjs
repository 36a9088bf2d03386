// Module hooks for the tests: the platform's modules resolve to the small
// stand-ins beside this file, and the site's backend files, ES modules with a
// .js name as the platform writes them, load as ES modules.
const STAND_INS = new Set(['wix-http-functions', 'wix-ecom-backend', 'wix-secrets-backend.v2',
                           'wix-auth']);
const BACKEND = new URL('../../backend/', import.meta.url).href;

export async function resolve(specifier, context, nextResolve) {
  if (STAND_INS.has(specifier)) {
    return { url: new URL(`./${specifier}.mjs`, import.meta.url).href, shortCircuit: true };
  }
  return nextResolve(specifier, context);
}

export async function load(url, context, nextLoad) {
  if (url.startsWith(BACKEND) && url.endsWith('.js')) {
    return nextLoad(url, { ...context, format: 'module' });
  }
  return nextLoad(url, context);
}

// Stand-in for the platform's wix-secrets-backend.v2: secrets.getSecretValue()
// over the secrets a test puts in `vault`, with the platform's documented
// rules: only elevated calls, an answer { value } (or the bare value, the
// other form the documentation shows), an error for a name the site does not
// have.
import { runsElevated } from './wix-auth.mjs';

export const vault = {
  // The site's Secrets Manager: name → value.
  values: {},
  // Every read asked for, in order: { name, elevated }.
  reads: [],
  // Whether getSecretValue() gives the bare value rather than { value }.
  bare: false,

  reset(values = {}, { bare = false } = {}) {
    this.values = values;
    this.reads = [];
    this.bare = bare;
  },
};

async function getSecretValue(name) {
  const elevated = runsElevated();
  vault.reads.push({ name, elevated });
  if (!elevated) {
    throw new Error('getSecretValue: permission denied (Manage Secrets): call it through elevate()');
  }
  if (!Object.hasOwn(vault.values, name)) {
    throw new Error(`getSecretValue: SECRET_NOT_FOUND: no secret named ${JSON.stringify(name)}`);
  }
  const value = vault.values[name];
  return vault.bare ? value : { value };
}

export const secrets = { getSecretValue };

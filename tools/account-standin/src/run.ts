/** `run --out FILE`: starts the stand-in and writes {serviceUrl, publicKey, accountSiteUrl, adminToken} to FILE. */
import { renameSync, writeFileSync } from 'node:fs';
import { startStandin } from './standin';

const args = process.argv.slice(2);
const outAt = args.indexOf('--out');
const out = outAt >= 0 ? args[outAt + 1] : undefined;
if (!out) {
  console.error('usage: run --out FILE');
  process.exit(2);
}
const s = await startStandin();
// Written beside FILE and renamed into place, so that FILE, once there, is whole.
writeFileSync(`${out}.part`, JSON.stringify({ serviceUrl: s.serviceUrl, publicKey: s.publicKey, accountSiteUrl: s.accountSiteUrl, adminToken: s.adminToken }), { mode: 0o600 });
renameSync(`${out}.part`, out);
const stop = () => void s.close().then(() => process.exit(0));
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

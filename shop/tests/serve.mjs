// The site's HTTP functions served on 127.0.0.1 over a stand-in eCommerce
// backend, for the end-to-end tests:
//
//   node shop/tests/serve.mjs <orders.json>
//
// <orders.json> holds { "orders": [ eCommerce orders ], "secrets": { name:
// value } }: the site's orders and its Secrets Manager (empty when "secrets"
// is missing). The server prints the port it listens on and runs until it is
// stopped. It answers
//   GET /_functions/GetAllOrders?...  with the site's get_GetAllOrders,
//   GET /searches                     with every search the function asked
//                                     of the backend so far (JSON),
// and 404 for anything else.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';

import { loadHttpFunctions, shop, vault } from './platform/site.mjs';

const functions = await loadHttpFunctions();
const { orders, secrets } = JSON.parse(readFileSync(process.argv[2], 'utf8'));
shop.reset(orders);
vault.reset(secrets || {});

function send(reply, status, headers, body) {
  const text = typeof body === 'string' || Buffer.isBuffer(body) ? body : JSON.stringify(body);
  reply.writeHead(status, { ...headers, 'Content-Length': Buffer.byteLength(text), Connection: 'close' });
  reply.end(text);
}

const server = createServer(async (request, reply) => {
  const url = new URL(request.url, 'http://127.0.0.1');
  try {
    if (request.method === 'GET' && url.pathname === '/_functions/GetAllOrders') {
      const answer = await functions.get_GetAllOrders({
        method: 'GET',
        path: [],
        query: Object.fromEntries(url.searchParams),
        headers: request.headers,
      });
      send(reply, answer.status, answer.headers, answer.body);
    } else if (request.method === 'GET' && url.pathname === '/searches') {
      send(reply, 200, { 'Content-Type': 'application/json' }, shop.searches);
    } else {
      send(reply, 404, { 'Content-Type': 'text/plain' }, 'not found');
    }
  } catch (error) {
    // The platform answers 500 for a function that throws.
    send(reply, 500, { 'Content-Type': 'text/plain' }, String(error && error.stack));
  }
});

server.listen(0, '127.0.0.1', () => {
  process.stdout.write(`${server.address().port}\n`);
});

for (const signal of ['SIGTERM', 'SIGINT']) {
  process.on(signal, () => process.exit(0));
}

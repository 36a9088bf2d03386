// The site's GetAllOrders function over stand-ins of the platform's modules:
// who it answers, the whole window over every page, the searches it asks for,
// the store order shape it answers, and its error answers.
import { beforeEach, test } from 'node:test';
import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { readFileSync } from 'node:fs';

import { loadHttpFunctions, shop, vault } from './platform/site.mjs';

const { get_GetAllOrders } = await loadHttpFunctions();

const START = '2024-11-14T08:45:42.804Z';
const END = '2024-11-15T08:45:42.804Z';
const WINDOW = { startdate: START, enddate: END };
const DAY = 24 * 60 * 60 * 1000;
// A last update after the window.
const LATE_UPDATE = '2024-11-20T10:00:00.000Z';

// The site's secret: 40 characters, so that its credentials end in "==".
const SECRET = randomBytes(20).toString('hex');

function basic(credentials) {
  return `Basic ${Buffer.from(credentials, 'utf8').toString('base64')}`;
}

const RIGHT = basic(`orbiloge:${SECRET}`);

// A request for `query` (none when undefined) with the Authorization header
// `authorization` (none when null).
function request(query, authorization = RIGHT) {
  const headers = authorization === null ? {} : { authorization };
  return query === undefined ? { headers } : { query, headers };
}

function shifted(stamp, milliseconds) {
  return new Date(Date.parse(stamp) + milliseconds).toISOString();
}

function descriptionLine(name, text) {
  return {
    name: { original: name, translated: name },
    plainText: { original: text, translated: text },
    lineType: 'PLAIN_TEXT',
  };
}

// A paid eCommerce order for one seat, created at `created` and last updated
// at `updated`.
function ecomOrder(number, created, updated = created) {
  return {
    _id: `order-${number}`,
    number: String(number),
    _createdDate: created,
    _updatedDate: updated,
    status: 'APPROVED',
    paymentStatus: 'PAID',
    lineItems: [{
      quantity: 1,
      price: { amount: '30.00', formattedAmount: '30,00 €' },
      descriptionLines: [descriptionLine('Séance', 'Le 12 Octobre à 20H30'),
                         descriptionLine('Formule', 'Spectacle Uniquement')],
    }],
    buyerInfo: { email: `client${number}@exemple.fr` },
    billingInfo: { contactDetails: { firstName: 'Jean', lastName: 'Dupont', phone: '0612345678' } },
    priceSummary: { total: { amount: '30.00', formattedAmount: '30,00 €' } },
  };
}

function samples() {
  return JSON.parse(readFileSync(new URL('./ecom-orders.json', import.meta.url), 'utf8')).items;
}

// The store order answered for the one eCommerce order `order` (inside the window).
async function mapped(order) {
  shop.reset([order]);
  const answer = await get_GetAllOrders(request(WINDOW));
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  assert.equal(answer.body.items.length, 1);
  return answer.body.items[0];
}

beforeEach(() => {
  shop.reset();
  vault.reset({ orbiloge_cle: SECRET });
});

test('the box office\'s credentials get the orders', async (t) => {
  const cases = [
    ['as libcurl sends them', SECRET, RIGHT],
    ['the scheme in lower case', SECRET, RIGHT.replace('Basic', 'basic')],
    ['a password with a colon and accents', 'é:à' + SECRET, basic(`orbiloge:é:à${SECRET}`)],
    ['the secret given as bare text', SECRET, RIGHT, { bare: true }],
  ];
  for (const [name, secret, authorization, shape] of cases) {
    await t.test(name, async () => {
      vault.reset({ orbiloge_cle: secret }, shape);
      shop.reset([ecomOrder(1, shifted(START, 1000))]);
      const answer = await get_GetAllOrders(request(WINDOW, authorization));
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      assert.deepEqual(answer.body.items.map((item) => item.number), [1]);
      assert.deepEqual(vault.reads, [{ name: 'orbiloge_cle', elevated: true }]);
    });
  }
});

// `authorization` whose token has a bit set among those its padding leaves
// unused: Node decodes the same login from it, which no encoder writes.
function withPaddingBitSet(authorization) {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const last = authorization.length - 3;
  assert.ok(authorization.endsWith('=='));
  const changed = authorization.slice(0, last) + alphabet[alphabet.indexOf(authorization[last]) + 1] + '==';
  assert.deepEqual(Buffer.from(changed.slice(6), 'base64'), Buffer.from(authorization.slice(6), 'base64'));
  return changed;
}

test('any other caller: 401, a Basic challenge, a JSON error and no search', async (t) => {
  const token = RIGHT.slice('Basic '.length);
  assert.ok(token.endsWith('=='), token);
  // (case, request, whether it holds a well-formed Basic login, the only
  // kind for which the secret is read)
  const cases = [
    ['no headers at all', { query: WINDOW }, false],
    ['no Authorization header', request(WINDOW, null), false],
    ['an empty header', request(WINDOW, ''), false],
    ['a wrong password', request(WINDOW, basic('orbiloge:' + SECRET.replace(/.$/, (c) => (c === '0' ? '1' : '0')))), true],
    ['the password cut short', request(WINDOW, basic(`orbiloge:${SECRET.slice(0, -1)}`)), true],
    ['the password followed by more', request(WINDOW, basic(`orbiloge:${SECRET}0`)), true],
    ['an empty password', request(WINDOW, basic('orbiloge:')), true],
    ['a wrong user', request(WINDOW, basic(`admin:${SECRET}`)), true],
    ['the user in capitals', request(WINDOW, basic(`ORBILOGE:${SECRET}`)), true],
    ['the password alone', request(WINDOW, basic(SECRET)), false],
    ['no colon', request(WINDOW, basic(`orbiloge${SECRET}`)), false],
    ['the secret in clear', request(WINDOW, `Basic orbiloge:${SECRET}`), false],
    ['another scheme', request(WINDOW, `Bearer ${token}`), false],
    ['the scheme alone', request(WINDOW, 'Basic'), false],
    ['the token alone', request(WINDOW, token), false],
    ['two spaces', request(WINDOW, `Basic  ${token}`), false],
    ['a blank after', request(WINDOW, `${RIGHT} `), false],
    ['blanks inside the token', request(WINDOW, `Basic ${token.slice(0, 4)}    ${token.slice(4)}`), false],
    ['a line after', request(WINDOW, `${RIGHT}\nX`), false],
    ['the padding left out', request(WINDOW, RIGHT.replace(/=+$/, '')), false],
    ['padding bits set', request(WINDOW, withPaddingBitSet(RIGHT)), false],
    ['a character outside base64', request(WINDOW, `Basic ${token.slice(0, 4)}!${token.slice(4)}`), false],
    ['the credentials twice', request(WINDOW, `${RIGHT}, ${RIGHT}`), false],
    ['a header that is not text', request(WINDOW, [RIGHT]), false],
    ['no stamps either', request(undefined, null), false],
  ];
  for (const [name, call, wellFormed] of cases) {
    await t.test(name, async () => {
      shop.reset([ecomOrder(1, shifted(START, 1000))]);
      const answer = await get_GetAllOrders(call);
      assert.equal(answer.status, 401);
      assert.equal(answer.headers['WWW-Authenticate'], 'Basic realm="orbiloge"');
      assert.match(answer.headers['Content-Type'], /^application\/json/);
      assert.deepEqual(Object.keys(answer.body), ['error']);
      assert.ok(!JSON.stringify(answer.body).includes(SECRET));
      assert.equal(shop.searches.length, 0);
      assert.equal(vault.reads.length, wellFormed ? 1 : 0);
    });
  }
});

test('a stranger learns nothing of a site without the secret: 401 before it is read', async (t) => {
  for (const authorization of [null, 'Basic', basic('orbiloge')]) {
    await t.test(String(authorization), async () => {
      vault.reset({});
      const answer = await get_GetAllOrders(request(WINDOW, authorization));
      assert.equal(answer.status, 401);
      assert.deepEqual(vault.reads, []);
    });
  }
});

// Every 500 is exactly this; the platform's text goes to the site's logs.
async function expectInternalError(t, call, detail) {
  const logged = t.mock.method(console, 'error', () => {});
  const answer = await get_GetAllOrders(call);
  assert.equal(answer.status, 500);
  assert.match(answer.headers['Content-Type'], /^application\/json/);
  assert.deepEqual(answer.body, { error: 'erreur interne' });
  assert.equal(logged.mock.callCount(), 1);
  assert.match(String(logged.mock.calls[0].arguments[0]), detail);
}

test('a site without the secret: 500, its detail logged, and no search', async (t) => {
  const cases = [
    ['no secret', {}, RIGHT, /orbiloge_cle absent.*SECRET_NOT_FOUND/],
    ['an empty secret', { orbiloge_cle: '' }, RIGHT, /orbiloge_cle absent.*valeur vide/],
    ['an empty secret and an empty password', { orbiloge_cle: '' }, basic('orbiloge:'),
     /valeur vide/],
    ['the secret under another name', { orbiloge: SECRET }, RIGHT, /SECRET_NOT_FOUND/],
    ['a bare empty secret', { orbiloge_cle: '' }, RIGHT, /valeur vide/, { bare: true }],
  ];
  for (const [name, values, authorization, detail, shape] of cases) {
    await t.test(name, async (t2) => {
      vault.reset(values, shape);
      shop.reset([ecomOrder(1, shifted(START, 1000))]);
      await expectInternalError(t2, request(WINDOW, authorization), detail);
      assert.equal(shop.searches.length, 0);
    });
  }
});

test('every order of the window is answered once, oldest first, over as many pages as it takes', async (t) => {
  for (const count of [0, 1, 100, 101, 250, 300]) {
    await t.test(`${count} orders`, async () => {
      const inside = [];
      for (let i = 0; i < count; i += 1) inside.push(ecomOrder(20000 + i, shifted(START, 1000 * (i + 1))));
      // The shop holds them newest first, with orders just outside the window.
      shop.reset([ecomOrder(1, shifted(START, -1)), ...inside.slice().reverse(),
                  ecomOrder(2, shifted(END, 1))]);

      const answer = await get_GetAllOrders(request(WINDOW));

      assert.equal(answer.status, 200);
      assert.match(answer.headers['Content-Type'], /^application\/json/);
      assert.equal(answer.body.totalCount, count);
      assert.deepEqual(answer.body.items.map((item) => item.number),
                       inside.map((order) => Number(order.number)));
      // Each order was created and last updated in the window: both searches
      // find it, each over its own pages.
      assert.equal(shop.searches.length, 2 * Math.max(1, Math.ceil(count / 100)));
      assert.ok(shop.searches.every((search) => search.elevated));
    });
  }
});

test('the bounds of the window are both in it, for either date', async () => {
  const before = shifted(START, -DAY);
  shop.reset([ecomOrder(1, START), ecomOrder(2, END), ecomOrder(3, shifted(END, 1)),
              ecomOrder(4, before, START), ecomOrder(5, before, END),
              ecomOrder(6, before, shifted(START, -1)), ecomOrder(7, before, shifted(END, 1))]);
  const answer = await get_GetAllOrders(request(WINDOW));
  assert.deepEqual(answer.body.items.map((item) => item.number), [4, 5, 1, 2]);
});

// A payment made days after the order (a bank transfer, a payment at the
// counter), a refund or a cancellation changes the order without changing its
// creation date.
test('an order created or last updated in the window is answered, once', async (t) => {
  const DAYS_BEFORE = shifted(START, -10 * DAY);
  const INSIDE = shifted(START, 1000);
  const LATER = shifted(END, DAY);
  const cases = [
    ['created before the window, updated in it', DAYS_BEFORE, INSIDE, true],
    ['created in the window, not updated since', INSIDE, INSIDE, true],
    ['created in the window, updated after it', INSIDE, LATER, true],
    ['created in the window, updated in it later', INSIDE, shifted(INSIDE, 60000), true],
    ['created and updated before the window', DAYS_BEFORE, shifted(START, -DAY), false],
    ['created before the window, updated after it', DAYS_BEFORE, LATER, false],
    ['created after the window', LATER, LATER, false],
  ];
  for (const [name, created, updated, answered] of cases) {
    await t.test(name, async () => {
      const order = { ...ecomOrder(7, created, updated), paymentStatus: 'NOT_PAID' };
      shop.reset([ecomOrder(1, shifted(START, 500)), order]);
      const answer = await get_GetAllOrders(request(WINDOW));
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      const numbers = answer.body.items.map((item) => item.number);
      assert.deepEqual(numbers.filter((number) => number === 7), answered ? [7] : []);
      assert.equal(answer.body.totalCount, numbers.length);
    });
  }
});

test('orders found by either search are answered oldest first by creation date', async () => {
  // 1 and 2 created before the window and found by the search on the last
  // update only, 3 by the search on the creation date only, 4 and 5 by both;
  // the shop holds them in no order.
  const orders = [
    ecomOrder(3, shifted(START, 3000), LATE_UPDATE),
    ecomOrder(1, shifted(START, -5 * DAY), shifted(START, 9000)),
    ecomOrder(4, shifted(START, 4000)),
    ecomOrder(2, shifted(START, -1), shifted(START, 1000)),
    ecomOrder(5, shifted(START, 5000), shifted(START, 6000)),
  ];
  shop.reset(orders);
  const answer = await get_GetAllOrders(request(WINDOW));
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  assert.deepEqual(answer.body.items.map((item) => item.number), [1, 2, 3, 4, 5]);
  assert.deepEqual(answer.body.items.map((item) => item._dateCreated),
                   [shifted(START, -5 * DAY), shifted(START, -1), shifted(START, 3000),
                    shifted(START, 4000), shifted(START, 5000)]);
  assert.equal(answer.body.totalCount, 5);
});

test('hundreds of orders found by both searches are each answered once', async () => {
  // 150 created in the window and updated in it, 150 created before it and
  // updated in it, 50 created in it and updated after it.
  const orders = [];
  for (let i = 0; i < 150; i += 1) {
    orders.push(ecomOrder(40000 + i, shifted(START, 1000 * (i + 1)), shifted(START, 200000 + i)));
    orders.push(ecomOrder(10000 + i, shifted(START, -DAY + 1000 * i), shifted(START, 300000 + i)));
  }
  for (let i = 0; i < 50; i += 1) orders.push(ecomOrder(50000 + i, shifted(START, 500000 + i), LATE_UPDATE));
  shop.reset(orders);
  const answer = await get_GetAllOrders(request(WINDOW));
  assert.equal(answer.status, 200, JSON.stringify(answer.body));
  const numbers = answer.body.items.map((item) => item.number);
  const expected = [];
  for (let i = 0; i < 150; i += 1) expected.push(10000 + i);
  for (let i = 0; i < 150; i += 1) expected.push(40000 + i);
  for (let i = 0; i < 50; i += 1) expected.push(50000 + i);
  assert.deepEqual(numbers, expected);
  assert.equal(answer.body.totalCount, 350);
  // 200 created in the window, 300 updated in it: two pages, then three.
  assert.equal(shop.searches.length, 5);
});

test('one search filters on the creation date, one on the last update; the next pages carry the cursor alone', async () => {
  const orders = [];
  for (let i = 0; i < 300; i += 1) orders.push(ecomOrder(20000 + i, shifted(START, 1000 * (i + 1))));
  // Two created the day before and updated in the window.
  orders.push(ecomOrder(1, shifted(START, -DAY), shifted(START, 1000)));
  orders.push(ecomOrder(2, shifted(START, -DAY + 1), shifted(START, 2000)));
  shop.reset(orders);

  const answer = await get_GetAllOrders(request(WINDOW));

  assert.equal(answer.body.totalCount, 302);
  const sent = shop.searches.map((search) => search.options);
  assert.equal(sent.length, 3 + 4);
  const first = (field) => ({
    search: {
      filter: { [field]: { $gte: START, $lte: END } },
      sort: [{ fieldName: 'createdDate', order: 'ASC' }],
      cursorPaging: { limit: 100 },
    },
  });
  assert.deepEqual(sent[0], first('createdDate'));
  assert.deepEqual(sent[3], first('updatedDate'));
  const cursors = [];
  for (const options of [...sent.slice(1, 3), ...sent.slice(4)]) {
    const cursor = options.search && options.search.cursorPaging && options.search.cursorPaging.cursor;
    assert.equal(typeof cursor, 'string');
    assert.deepEqual(options, { search: { cursorPaging: { cursor } } });
    cursors.push(cursor);
  }
  assert.equal(new Set(cursors).size, cursors.length);
});

test('an order for two performances, with accents, in the store order shape', async () => {
  const [paid] = samples();
  assert.deepEqual(await mapped({ ...paid, _createdDate: shifted(START, 1000),
                                  _updatedDate: shifted(START, 2000) }), {
    number: 10231,
    _dateCreated: shifted(START, 1000),
    status: 'APPROVED',
    paymentStatus: 'PAID',
    totals: { subtotal: '102.00', shipping: '0', tax: '0', discount: '0', total: '102.00', quantity: 3 },
    shippingInfo: {
      pickupDetails: {
        firstName: 'Hélène', lastName: 'Lefèvre', email: 'helene.lefevre@exemple.fr',
        phone: '+33 6 12 34 56 78',
      },
    },
    lineItems: [
      {
        price: '45.00', quantity: 2,
        options: [{ option: 'Séance', selection: 'Le 24 Décembre à 20H30' },
                  { option: 'Formule', selection: 'Repas + Spectacle' }],
      },
      {
        price: '12.00', quantity: 1,
        options: [{ option: 'Séance', selection: 'Le 7 Janvier à 15H00' },
                  { option: 'Formule', selection: 'Enfant - 12 Ans' }],
      },
    ],
  });
});

test('the sample window is answered whole, in the store order shape', async () => {
  shop.reset(samples());
  const answer = await get_GetAllOrders(
    request({ startdate: '2024-11-28T08:45:42.804Z', enddate: '2024-12-05T08:45:42.804Z' }));
  assert.equal(answer.body.totalCount, 2);
  const [, unpaid] = answer.body.items;
  // The recipient, not the person billed, collects the tickets.
  assert.deepEqual(unpaid, {
    number: 10232,
    _dateCreated: '2024-12-02T09:15:03.207Z',
    status: 'APPROVED',
    paymentStatus: 'NOT_PAID',
    totals: { subtotal: '66.00', shipping: '0', tax: '0', discount: '0', total: '66.00', quantity: 3 },
    shippingInfo: {
      pickupDetails: {
        firstName: 'Zoé', lastName: 'Deschênes', email: 'francois.deschenes@exemple.fr',
        phone: '06 98 76 54 32',
      },
    },
    lineItems: [{
      price: '22.00', quantity: 3,
      options: [{ option: 'Séance', selection: 'Le 7 Janvier à 15H00' },
                { option: 'Formule', selection: 'Spectacle Uniquement' }],
    }],
  });
  // The whole document as the box office reads it: JSON text, accents as they are.
  const text = JSON.stringify(answer.body);
  assert.ok(text.includes('"selection":"Le 24 Décembre à 20H30"'), text);
});

test('who collects the tickets', async (t) => {
  const billing = { contactDetails: { firstName: 'François', lastName: 'Deschênes', phone: '0698765432' } };
  const cases = [
    ['no recipientInfo: the person billed', { billingInfo: billing },
     { firstName: 'François', lastName: 'Deschênes', email: 'f@exemple.fr', phone: '0698765432' }],
    ['a named recipient', {
      billingInfo: billing,
      recipientInfo: { contactDetails: { firstName: 'Zoé', lastName: 'Åström', phone: '0611111111' } },
    }, { firstName: 'Zoé', lastName: 'Åström', email: 'f@exemple.fr', phone: '0611111111' }],
    ['a named recipient without phone: the billed phone', {
      billingInfo: billing, recipientInfo: { contactDetails: { firstName: 'Zoé' } },
    }, { firstName: 'Zoé', lastName: '', email: 'f@exemple.fr', phone: '0698765432' }],
    ['a recipient without a name: the person billed', {
      billingInfo: billing, recipientInfo: { contactDetails: { phone: '0611111111' } },
    }, { firstName: 'François', lastName: 'Deschênes', email: 'f@exemple.fr', phone: '0698765432' }],
    ['no contact at all, no buyer', { buyerInfo: undefined },
     { firstName: '', lastName: '', email: '', phone: '' }],
  ];
  for (const [name, members, pickupDetails] of cases) {
    await t.test(name, async () => {
      const order = { ...ecomOrder(7, shifted(START, 1000)), buyerInfo: { email: 'f@exemple.fr' } };
      delete order.billingInfo;
      Object.assign(order, members);
      const item = await mapped(order);
      assert.deepEqual(item.shippingInfo, { pickupDetails });
    });
  }
});

test('other forms of the order members', async (t) => {
  const created = shifted(START, 1000);
  const cases = [
    ['creation date given as a Date', { _createdDate: new Date(created) }, { _dateCreated: created }],
    ['creation date under its REST name', { _createdDate: undefined, createdDate: created },
     { _dateCreated: created }],
    ['number already a number', { number: 10231 }, { number: 10231 }],
    ['number that is not a whole number is passed on as written', { number: 'W-1' }, { number: 'W-1' }],
    ['number too long to be exact is passed on as written', { number: '99999999999999999999' },
     { number: '99999999999999999999' }],
    ['another payment status passes unchanged', { paymentStatus: 'PARTIALLY_REFUNDED' },
     { paymentStatus: 'PARTIALLY_REFUNDED' }],
    // The order's status says whether it was cancelled, whatever its payment.
    ['a cancelled order', { status: 'CANCELED', paymentStatus: 'PAID' },
     { status: 'CANCELED', paymentStatus: 'PAID' }],
    ['a refunded order', { status: 'APPROVED', paymentStatus: 'FULLY_REFUNDED' },
     { status: 'APPROVED', paymentStatus: 'FULLY_REFUNDED' }],
    ['a status in another case passes unchanged', { status: 'canceled' }, { status: 'canceled' }],
    ['no line items', { lineItems: undefined }, {
      lineItems: [],
      totals: { subtotal: undefined, shipping: undefined, tax: undefined, discount: undefined,
                total: '30.00', quantity: 0 },
    }],
    ['a colour choice and a line item without choices', {
      lineItems: [
        { quantity: 2, price: { amount: '8.50' }, descriptionLines: [
          { name: { original: 'Couleur' }, colorInfo: { original: 'Rouge', code: '#ff0000' }, lineType: 'COLOR' },
        ] },
        { quantity: 1, price: { amount: '3' } },
      ],
    }, {
      lineItems: [
        { price: '8.50', quantity: 2, options: [{ option: 'Couleur', selection: 'Rouge' }] },
        { price: '3', quantity: 1, options: [] },
      ],
    }],
  ];
  for (const [name, members, expected] of cases) {
    await t.test(name, async () => {
      const order = { ...ecomOrder(7, created), ...members };
      if (order._createdDate === undefined) delete order._createdDate;
      const item = await mapped(order);
      for (const [member, value] of Object.entries(expected)) {
        assert.deepEqual(item[member], value, member);
      }
    });
  }
});

test('an order without a status is answered without one', async () => {
  const order = ecomOrder(7, shifted(START, 1000));
  delete order.status;
  const text = JSON.stringify(await mapped(order));
  assert.ok(!text.includes('"status"'), text);
  assert.ok(text.includes('"paymentStatus":"PAID"'), text);
});

test('missing or unreadable stamps: 400, a JSON error and no search', async (t) => {
  const cases = [
    ['no query', undefined, 'startdate'],
    ['no stamps', {}, 'startdate'],
    ['no enddate', { startdate: START }, 'enddate'],
    ['empty startdate', { startdate: '', enddate: END }, 'startdate'],
    ['a date alone', { startdate: '2024-11-14', enddate: END }, 'startdate'],
    ['no milliseconds', { startdate: '2024-11-14T08:45:42Z', enddate: END }, 'startdate'],
    ['a local time', { startdate: '2024-11-14T08:45:42.804+01:00', enddate: END }, 'startdate'],
    ['30 February', { startdate: START, enddate: '2024-02-30T08:45:42.804Z' }, 'enddate'],
    ['hour 24', { startdate: START, enddate: '2024-11-15T24:00:00.000Z' }, 'enddate'],
    ['fields that overflowed', { startdate: '4294967295-4294967295-4294967295T08:45:42.804Z',
                                 enddate: END }, 'startdate'],
    ['text around a stamp', { startdate: ` ${START}`, enddate: END }, 'startdate'],
    ['given twice', { startdate: [START, START], enddate: END }, 'startdate'],
  ];
  for (const [name, query, parameter] of cases) {
    await t.test(name, async () => {
      shop.reset([ecomOrder(1, shifted(START, 1000))]);
      const answer = await get_GetAllOrders(request(query));
      assert.equal(answer.status, 400);
      assert.match(answer.headers['Content-Type'], /^application\/json/);
      assert.deepEqual(Object.keys(answer.body), ['error']);
      assert.ok(answer.body.error.startsWith(parameter), answer.body.error);
      assert.equal(shop.searches.length, 0);
    });
  }
});

test('a page that cannot be had: 500 and the detail logged, never a part of the window', async (t) => {
  const orders = [];
  for (let i = 0; i < 250; i += 1) orders.push(ecomOrder(20000 + i, shifted(START, 1000 * (i + 1))));
  const page = (number, next) => ({
    orders: orders.slice(number * 100, number * 100 + 100),
    metadata: { count: 100, cursors: next === undefined ? {} : { next }, hasNext: true },
  });
  const cases = [
    ['the second page fails', (number) => {
      if (number === 1) throw new Error('délai dépassé');
      return undefined;
    }, /commandes de la fenêtre introuvables : délai dépassé/, 2],
    ['more announced without a cursor', (number) => (number === 0 ? page(0) : undefined),
     /curseur/, 1],
    ['a cursor that comes back', (number) => page(number, number === 2 ? 'c1' : `c${number + 1}`),
     /curseur "c1" déjà suivi/, 3],
    ['a cursor that names the page itself', (number) => page(number, 'same'),
     /curseur "same" déjà suivi/, 2],
    ['the search on the last update fails', (number) => {
      if (number === 3) throw new Error('service indisponible');
      return undefined;
    }, /commandes de la fenêtre introuvables : service indisponible/, 4],
    ['a page of the search on the last update fails', (number) => {
      if (number === 5) throw new Error('délai dépassé');
      return undefined;
    }, /introuvables : délai dépassé/, 6],
    ['an order the function cannot read', (number) => ({
      orders: number === 0 ? [{ ...orders[0], lineItems: [null] }] : [],
      metadata: { hasNext: false },
    }), /introuvables : .*null/, 2],
  ];
  for (const [name, intercept, detail, searches] of cases) {
    await t.test(name, async (t2) => {
      shop.reset(orders);
      shop.intercept = intercept;
      await expectInternalError(t2, request(WINDOW), detail);
      assert.equal(shop.searches.length, searches);
    });
  }
});

// A search, the one asked for as search `first` (from 0), that has one more
// page each time, a new cursor and one new order, up to page `lastPage` (from
// 0; none when undefined); the other searches run over the shop, empty.
function endlessPages(first, lastPage) {
  return (number) => {
    const page = number - first;
    if (page < 0 || (lastPage !== undefined && page > lastPage)) return undefined;
    return {
      orders: [ecomOrder(30000 + page, shifted(START, 1000 + page))],
      metadata: {
        count: 1,
        cursors: { next: `page-${page + 1}` },
        hasNext: lastPage === undefined || page < lastPage,
      },
    };
  };
}

test('paging stops with a 500 after 1,000 pages of either search', async (t) => {
  shop.intercept = endlessPages(0);
  await expectInternalError(t, request(WINDOW), /plus de 1000 pages/);
  assert.equal(shop.searches.length, 1000);

  shop.reset();
  shop.intercept = endlessPages(1);
  await expectInternalError(t, request(WINDOW), /plus de 1000 pages/);
  assert.equal(shop.searches.length, 1 + 1000);

  // A search that ends on its 1,000th page is answered whole.
  for (const first of [0, 1]) {
    shop.reset();
    shop.intercept = endlessPages(first, 999);
    const answer = await get_GetAllOrders(request(WINDOW));
    assert.equal(answer.status, 200);
    assert.equal(answer.body.totalCount, 1000);
    assert.equal(shop.searches.length, 1001);
  }
});

test('an order met on two pages is answered once', async () => {
  const [a, b, c] = [1, 2, 3].map((n) => ecomOrder(n, shifted(START, 1000 * n)));
  // An order without _id cannot be told from another: each is kept.
  const anonymous = { ...ecomOrder(4, shifted(START, 4000)) };
  delete anonymous._id;
  const pages = [
    { orders: [a, b, anonymous], metadata: { cursors: { next: 'p2' }, hasNext: true } },
    { orders: [b, { ...c }, anonymous, c], metadata: { cursors: {}, hasNext: false } },
  ];
  shop.intercept = (number) => structuredClone(pages[number]);
  const answer = await get_GetAllOrders(request(WINDOW));
  assert.equal(answer.status, 200);
  assert.deepEqual(answer.body.items.map((item) => item.number), [1, 2, 3, 4, 4]);
  assert.equal(answer.body.totalCount, 5);
});

test('a window backwards or longer than 400 days: 400 and no search', async (t) => {
  const cases = [
    ['startdate after enddate', { startdate: END, enddate: START }, /^startdate après enddate$/],
    ['one millisecond backwards', { startdate: shifted(START, 1), enddate: START },
     /^startdate après enddate$/],
    ['400 days and one millisecond', { startdate: START, enddate: shifted(START, 400 * 86400000 + 1) },
     /^startdate et enddate à plus de 400 jours d'écart$/],
    ['ten years', { startdate: '2014-11-14T08:45:42.804Z', enddate: END }, /400 jours/],
  ];
  for (const [name, query, reason] of cases) {
    await t.test(name, async () => {
      shop.reset([ecomOrder(1, shifted(START, 1000))]);
      const answer = await get_GetAllOrders(request(query));
      assert.equal(answer.status, 400);
      assert.match(answer.headers['Content-Type'], /^application\/json/);
      assert.deepEqual(Object.keys(answer.body), ['error']);
      assert.match(answer.body.error, reason);
      assert.equal(shop.searches.length, 0);
    });
  }
  for (const [name, query] of [
    ['an instant', { startdate: START, enddate: START }],
    ['exactly 400 days', { startdate: START, enddate: shifted(START, 400 * 86400000) }],
  ]) {
    await t.test(name, async () => {
      shop.reset([ecomOrder(1, START)]);
      const answer = await get_GetAllOrders(request(query));
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      assert.deepEqual(answer.body.items.map((item) => item.number), [1]);
    });
  }
});

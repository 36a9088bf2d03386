// The site's GetAllOrders function over stand-ins of the platform's modules:
// who it answers, the whole window over every page, the search it asks for,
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

// A paid eCommerce order for one seat, created at `created`.
function ecomOrder(number, created) {
  return {
    _id: `order-${number}`,
    number: String(number),
    _createdDate: created,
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
  ];
  for (const [name, secret, authorization] of cases) {
    await t.test(name, async () => {
      vault.reset({ orbiloge_cle: secret });
      shop.reset([ecomOrder(1, shifted(START, 1000))]);
      const answer = await get_GetAllOrders(request(WINDOW, authorization));
      assert.equal(answer.status, 200, JSON.stringify(answer.body));
      assert.deepEqual(answer.body.items.map((item) => item.number), [1]);
      assert.deepEqual(vault.reads, [{ name: 'orbiloge_cle', elevated: true }]);
    });
  }
});

test('any other caller: 401, a Basic challenge, a JSON error and no search', async (t) => {
  const token = RIGHT.slice('Basic '.length);
  assert.ok(token.endsWith('=='), token);
  const cases = [
    ['no headers at all', { query: WINDOW }],
    ['no Authorization header', request(WINDOW, null)],
    ['an empty header', request(WINDOW, '')],
    ['a wrong password', request(WINDOW, basic('orbiloge:' + SECRET.replace(/.$/, (c) => (c === '0' ? '1' : '0'))))],
    ['the password cut short', request(WINDOW, basic(`orbiloge:${SECRET.slice(0, -1)}`))],
    ['the password followed by more', request(WINDOW, basic(`orbiloge:${SECRET}0`))],
    ['an empty password', request(WINDOW, basic('orbiloge:'))],
    ['a wrong user', request(WINDOW, basic(`admin:${SECRET}`))],
    ['the user in capitals', request(WINDOW, basic(`ORBILOGE:${SECRET}`))],
    ['the password alone', request(WINDOW, basic(SECRET))],
    ['no colon', request(WINDOW, basic(`orbiloge${SECRET}`))],
    ['the secret in clear', request(WINDOW, `Basic orbiloge:${SECRET}`)],
    ['another scheme', request(WINDOW, `Bearer ${token}`)],
    ['the scheme alone', request(WINDOW, 'Basic')],
    ['the token alone', request(WINDOW, token)],
    ['two spaces', request(WINDOW, `Basic  ${token}`)],
    ['a blank after', request(WINDOW, `${RIGHT} `)],
    ['blanks inside the token', request(WINDOW, `Basic ${token.slice(0, 4)}    ${token.slice(4)}`)],
    ['a line after', request(WINDOW, `${RIGHT}\nX`)],
    ['the padding left out', request(WINDOW, RIGHT.replace(/=+$/, ''))],
    ['a character outside base64', request(WINDOW, `Basic ${token.slice(0, 4)}!${token.slice(4)}`)],
    ['the credentials twice', request(WINDOW, `${RIGHT}, ${RIGHT}`)],
    ['a header that is not text', request(WINDOW, [RIGHT])],
    ['no stamps either', request(undefined, null)],
  ];
  for (const [name, call] of cases) {
    await t.test(name, async () => {
      shop.reset([ecomOrder(1, shifted(START, 1000))]);
      const answer = await get_GetAllOrders(call);
      assert.equal(answer.status, 401);
      assert.equal(answer.headers['WWW-Authenticate'], 'Basic realm="orbiloge"');
      assert.match(answer.headers['Content-Type'], /^application\/json/);
      assert.deepEqual(Object.keys(answer.body), ['error']);
      assert.ok(!JSON.stringify(answer.body).includes(SECRET));
      assert.equal(shop.searches.length, 0);
    });
  }
});

test('a site without the secret: 500, a JSON error and no search, whatever is sent', async (t) => {
  const cases = [
    ['no secret', {}, RIGHT],
    ['an empty secret', { orbiloge_cle: '' }, RIGHT],
    ['an empty secret and an empty password', { orbiloge_cle: '' }, basic('orbiloge:')],
    ['the secret under another name', { orbiloge: SECRET }, RIGHT],
    ['no secret and no credentials', {}, null],
  ];
  for (const [name, values, authorization] of cases) {
    await t.test(name, async () => {
      vault.reset(values);
      shop.reset([ecomOrder(1, shifted(START, 1000))]);
      const answer = await get_GetAllOrders(request(WINDOW, authorization));
      assert.equal(answer.status, 500);
      assert.match(answer.headers['Content-Type'], /^application\/json/);
      assert.deepEqual(Object.keys(answer.body), ['error']);
      assert.match(answer.body.error, /secret orbiloge_cle absent/);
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
      assert.equal(shop.searches.length, Math.max(1, Math.ceil(count / 100)));
      assert.ok(shop.searches.every((search) => search.elevated));
    });
  }
});

test('the bounds of the window are both in it', async () => {
  shop.reset([ecomOrder(1, START), ecomOrder(2, END), ecomOrder(3, shifted(END, 1))]);
  const answer = await get_GetAllOrders(request(WINDOW));
  assert.deepEqual(answer.body.items.map((item) => item.number), [1, 2]);
});

test('the first search filters and sorts on the creation date; the next carry the cursor alone', async () => {
  const orders = [];
  for (let i = 0; i < 300; i += 1) orders.push(ecomOrder(20000 + i, shifted(START, 1000 * (i + 1))));
  shop.reset(orders);

  const answer = await get_GetAllOrders(request(WINDOW));

  assert.equal(answer.body.totalCount, 300);
  const sent = shop.searches.map((search) => search.options);
  assert.equal(sent.length, 3);
  assert.deepEqual(sent[0], {
    search: {
      filter: { createdDate: { $gte: START, $lte: END } },
      sort: [{ fieldName: 'createdDate', order: 'ASC' }],
      cursorPaging: { limit: 100 },
    },
  });
  for (const options of sent.slice(1)) {
    const cursor = options.search && options.search.cursorPaging && options.search.cursorPaging.cursor;
    assert.equal(typeof cursor, 'string');
    assert.deepEqual(options, { search: { cursorPaging: { cursor } } });
  }
  assert.notEqual(sent[1].search.cursorPaging.cursor, sent[2].search.cursorPaging.cursor);
});

test('an order for two performances, with accents, in the store order shape', async () => {
  const [paid] = samples();
  assert.deepEqual(await mapped({ ...paid, _createdDate: shifted(START, 1000) }), {
    number: 10231,
    _dateCreated: shifted(START, 1000),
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

test('a page that cannot be had: 500 and a JSON error, never a part of the window', async (t) => {
  const orders = [];
  for (let i = 0; i < 250; i += 1) orders.push(ecomOrder(20000 + i, shifted(START, 1000 * (i + 1))));
  const cases = [
    ['the second page fails', (number) => {
      if (number === 1) throw new Error('délai dépassé');
      return undefined;
    }, /délai dépassé/],
    ['more announced without a cursor', (number) => (number === 0
      ? { orders: orders.slice(0, 100), metadata: { count: 100, cursors: {}, hasNext: true } }
      : undefined), /curseur/],
  ];
  for (const [name, intercept, reason] of cases) {
    await t.test(name, async () => {
      shop.reset(orders);
      shop.intercept = intercept;
      const answer = await get_GetAllOrders(request(WINDOW));
      assert.equal(answer.status, 500);
      assert.match(answer.headers['Content-Type'], /^application\/json/);
      assert.deepEqual(Object.keys(answer.body), ['error']);
      assert.match(answer.body.error, reason);
    });
  }
});

// GetAllOrders: every order of one date window, for the box office's Orbiloge.
//
//   GET /_functions/GetAllOrders?startdate=2024-05-10T08:45:42.804Z&enddate=2024-05-17T08:45:42.804Z
//
// answers Orbiloge alone, in one JSON document, every order created or last
// updated from startdate to enddate (both included), each once, oldest first
// by creation date, in the shape Orbiloge reads:
//
//   { "items": [ { "number", "_dateCreated", "status", "paymentStatus", "totals",
//                  "shippingInfo": { "pickupDetails": { firstName, lastName, email, phone } },
//                  "lineItems": [ { "price", "quantity", "options": [ { option, selection } ] } ] } ],
//     "totalCount": <the number of items> }
//
// An order paid days after it was made (a bank transfer, a payment at the
// counter), refunded or cancelled keeps its creation date: its last update
// is what brings it into a later window. The platform documents no "or" of
// filters for orders, so two searches are made, one on each date, and merged.
//
// The whole window is in the answer: each search is followed page after page
// until the shop says there is no more, an order met twice (same _id), on two
// pages or by both searches, being answered once. When any page cannot be
// had, when a cursor comes back that was already followed, or after 1,000
// pages of one search, the answer is an error (500) holding no "items", never
// a part of the window that would pass for all of it. Stamps that are
// missing or unreadable, a startdate after the enddate, or a window longer
// than 400 days get a 400.
//
// The answer holds the buyers' names, e-mails and phones, so only a caller
// that sends the box office's credentials gets it:
//
//   Authorization: Basic base64("orbiloge:" + <the secret "orbiloge_cle">)
//
// the secret being kept in the site's Secrets Manager. A request without a
// well-formed Basic login gets a 401 with a Basic challenge before the secret
// is read, and so does one whose login is not the box office's; a site where
// the secret is not set up gets a 500; none of them searches any order. All
// error answers are { "error": "<reason>" }, and every 500 is exactly
// { "error": "erreur interne" }: its detail goes to the site's logs
// (console.error), never to the caller.
//
// Paste this file into the site as backend/http-functions.js (see shop/README.md).

import { createHash, timingSafeEqual } from 'crypto';
import { ok, badRequest, serverError, response } from 'wix-http-functions';
import { orders } from 'wix-ecom-backend';
import { secrets } from 'wix-secrets-backend.v2';
import { elevate } from 'wix-auth';

// The largest page searchOrders() gives.
const PAGE_SIZE = 100;

// The most pages one search of a window is followed for: 100,000 orders, far
// above any real window; beyond it the shop is taken to be going round in
// circles.
const MAX_PAGES = 1000;

// The longest window answered; Orbiloge asks for a few days at a time.
const MAX_WINDOW_DAYS = 400;
const DAY_MS = 24 * 60 * 60 * 1000;

const JSON_HEADERS = { 'Content-Type': 'application/json; charset=utf-8' };

// The name, in the Secrets Manager, of the box office's password, and the
// user name that goes with it.
const SECRET_NAME = 'orbiloge_cle';
const USER_NAME = 'orbiloge';

export async function get_GetAllOrders(request) {
  try {
    return await answer(request);
  } catch (error) {
    return internalError('échec inattendu', error);
  }
}

async function answer(request) {
  const given = basicLogin(request);
  if (given === null) return unauthorized();
  let secret;
  try {
    secret = await readSecret();
  } catch (error) {
    return internalError(`secret ${SECRET_NAME} absent du gestionnaire de secrets du site`, error);
  }
  if (!isBoxOfficeLogin(given, secret)) return unauthorized();
  const query = (request && request.query) || {};
  const start = readStamp(query.startdate);
  const end = readStamp(query.enddate);
  if (start === null || end === null) {
    return invalidRequest(`${start === null ? 'startdate' : 'enddate'} absent ou illisible : ` +
                          'attendu une date et heure UTC comme 2024-05-10T08:45:42.804Z');
  }
  const length = Date.parse(end) - Date.parse(start);
  if (length < 0) return invalidRequest('startdate après enddate');
  if (length > MAX_WINDOW_DAYS * DAY_MS) {
    return invalidRequest(`startdate et enddate à plus de ${MAX_WINDOW_DAYS} jours d'écart`);
  }
  let items;
  try {
    items = (await searchWindow(start, end)).map(toStoreOrder);
  } catch (error) {
    return internalError('commandes de la fenêtre introuvables', error);
  }
  return ok({ headers: JSON_HEADERS, body: { items, totalCount: items.length } });
}

function unauthorized() {
  return response({
    status: 401,
    headers: { ...JSON_HEADERS, 'WWW-Authenticate': `Basic realm="${USER_NAME}"` },
    body: { error: 'identifiants absents ou refusés' },
  });
}

function invalidRequest(reason) {
  return badRequest({ headers: JSON_HEADERS, body: { error: reason } });
}

// The platform's error texts may name the site's inner workings: they go to
// the site's logs, and the caller learns only that the fault is the site's.
function internalError(context, error) {
  console.error(`GetAllOrders : ${context} : ${describe(error)}`);
  return serverError({ headers: JSON_HEADERS, body: { error: 'erreur interne' } });
}

// The box office's password; throws when the site does not have it, or has
// it empty (which would let anyone in with "orbiloge:"). The platform's
// documentation shows getSecretValue() giving { value } in one place and the
// bare text in another: both are taken.
async function readSecret() {
  // Reading a secret takes the site's rights, whoever calls.
  const secret = await elevate(secrets.getSecretValue)(SECRET_NAME);
  const value = typeof secret === 'string' ? secret : secret && secret.value;
  if (typeof value !== 'string' || value === '') throw new Error('valeur vide');
  return value;
}

// The login that `request` holds as exactly "Authorization: Basic
// <credentials>", the credentials being the padded, canonical base64 of
// "<user>:<password>"; null for anything else. The token is checked before it
// is decoded, as Node's decoder skips what it does not read, blanks included.
function basicLogin(request) {
  const header = request && request.headers && request.headers.authorization;
  if (typeof header !== 'string') return null;
  const match = /^Basic ([A-Za-z0-9+/]+={0,2})$/i.exec(header);
  if (!match || match[1].length % 4 !== 0) return null;
  const given = Buffer.from(match[1], 'base64');
  if (given.toString('base64') !== match[1] || !given.includes(':')) return null;
  return given;
}

// Whether the login `given` is "orbiloge:<secret>". Both sides are compared
// as digests of equal length, in a time that tells nothing of how much of the
// password was right.
function isBoxOfficeLogin(given, secret) {
  const expected = Buffer.from(`${USER_NAME}:${secret}`, 'utf8');
  const digest = (bytes) => createHash('sha256').update(bytes).digest();
  return timingSafeEqual(digest(given), digest(expected));
}

// A window bound exactly as Orbiloge sends it, "2024-05-10T08:45:42.804Z",
// naming a real instant; null for anything else.
function readStamp(value) {
  if (typeof value !== 'string' || !/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/.test(value)) {
    return null;
  }
  const instant = new Date(value);
  // A day the calendar does not have (30 February) reads as another day or none.
  if (Number.isNaN(instant.getTime()) || instant.toISOString() !== value) return null;
  return value;
}

// Every order created or last updated from `start` to `end`, each once,
// oldest first by creation date.
async function searchWindow(start, end) {
  const found = [];
  const ids = new Set();
  // The search fields are those of the platform's search documentation; the
  // orders hold them as _createdDate and _updatedDate.
  for (const field of ['createdDate', 'updatedDate']) {
    await searchAll({ [field]: { $gte: start, $lte: end } }, (order) => {
      // An order comes twice when it moved from one page to the next while
      // the window was read, or when it was both created and updated in it.
      const id = order && order._id;
      if (id !== undefined && id !== null) {
        if (ids.has(id)) return;
        ids.add(id);
      }
      found.push(order);
    });
  }
  return sortedByCreation(found);
}

// Calls `take` with every order that `filter` finds, page after page; throws
// when a page cannot be had or the paging goes round in circles.
async function searchAll(filter, take) {
  // The eCommerce orders are read with the site's own rights, whoever calls.
  const searchOrders = elevate(orders.searchOrders);
  const cursors = new Set();
  let options = {
    search: {
      filter,
      sort: [{ fieldName: 'createdDate', order: 'ASC' }],
      cursorPaging: { limit: PAGE_SIZE },
    },
  };
  for (let pages = 1; ; pages += 1) {
    const page = await searchOrders(options);
    for (const order of (page && page.orders) || []) take(order);
    const metadata = (page && page.metadata) || {};
    if (!metadata.hasNext) return;
    if (pages >= MAX_PAGES) throw new Error(`plus de ${MAX_PAGES} pages`);
    const next = metadata.cursors && metadata.cursors.next;
    if (!next) throw new Error('page suivante annoncée sans curseur');
    if (cursors.has(next)) throw new Error(`curseur ${JSON.stringify(next)} déjà suivi`);
    cursors.add(next);
    // The cursor stands for the whole search (filter, sort and page size):
    // the platform takes nothing else beside it.
    options = { search: { cursorPaging: { cursor: next } } };
  }
}

// `list` oldest first by creation date, orders created at the same instant in
// the order found; an order whose creation date cannot be read goes last,
// for the box office to report.
function sortedByCreation(list) {
  const time = (order) => {
    const value = order ? createdDateOf(order) : undefined;
    const milliseconds = value instanceof Date ? value.getTime() : Date.parse(value);
    return Number.isNaN(milliseconds) ? Infinity : milliseconds;
  };
  return list
    .map((order, index) => ({ order, index, time: time(order) }))
    .sort((a, b) => (a.time === b.time ? a.index - b.index : a.time < b.time ? -1 : 1))
    .map((entry) => entry.order);
}

function createdDateOf(order) {
  return order._createdDate !== undefined ? order._createdDate : order.createdDate;
}

// One eCommerce order in the shape of a store order.
function toStoreOrder(order) {
  const lineItems = Array.isArray(order.lineItems) ? order.lineItems : [];
  const summary = order.priceSummary || {};
  return {
    number: wholeNumber(order.number),
    _dateCreated: stampText(createdDateOf(order)),
    // "CANCELED" for a cancelled order, whatever its payment status; left
    // out when the order has none.
    status: order.status,
    paymentStatus: order.paymentStatus,
    totals: {
      subtotal: amountOf(summary.subtotal),
      shipping: amountOf(summary.shipping),
      tax: amountOf(summary.tax),
      discount: amountOf(summary.discount),
      total: amountOf(summary.total),
      quantity: lineItems.reduce((sum, item) => sum + (Number(item.quantity) || 0), 0),
    },
    shippingInfo: { pickupDetails: collectorOf(order) },
    lineItems: lineItems.map(toStoreLineItem),
  };
}

// The person who collects the tickets: the order's recipient when it is
// named, else the person billed; the e-mail is the buyer's, the only one an
// order holds.
function collectorOf(order) {
  const recipient = order.recipientInfo && order.recipientInfo.contactDetails;
  const billing = order.billingInfo && order.billingInfo.contactDetails;
  const named = (contact) => Boolean(contact && (contact.firstName || contact.lastName));
  const chosen = (named(recipient) ? recipient : billing) || {};
  return {
    firstName: chosen.firstName || '',
    lastName: chosen.lastName || '',
    email: (order.buyerInfo && order.buyerInfo.email) || '',
    phone: chosen.phone || (recipient && recipient.phone) || (billing && billing.phone) || '',
  };
}

function toStoreLineItem(item) {
  const lines = Array.isArray(item.descriptionLines) ? item.descriptionLines : [];
  return {
    price: amountOf(item.price),  // the unit price
    quantity: item.quantity,
    // The product's choices ("Séance", "Formule") as the buyer saw them.
    options: lines.map((line) => ({
      option: originalOf(line.name),
      selection: originalOf(line.plainText !== undefined ? line.plainText : line.colorInfo),
    })),
  };
}

// Order numbers are digit strings on the eCommerce side and numbers in a
// store order. Anything else is passed on as it stands, for the box office to
// refuse, rather than turned into a number that could be another order's.
function wholeNumber(value) {
  if (typeof value === 'string' && /^\d+$/.test(value) && Number.isSafeInteger(Number(value))) {
    return Number(value);
  }
  return value;
}

// A date the platform gives as a Date or as ISO text, as ISO text.
function stampText(value) {
  if (value instanceof Date) return Number.isNaN(value.getTime()) ? undefined : value.toISOString();
  return value;
}

// The decimal text of a price, "45.00".
function amountOf(price) {
  if (!price || price.amount === undefined || price.amount === null) return undefined;
  return String(price.amount);
}

function originalOf(text) {
  return text && typeof text.original === 'string' ? text.original : '';
}

function describe(error) {
  return (error && error.message) || String(error);
}

// GetAllOrders: every order of one date window, for the box office's Orbiloge.
//
//   GET /_functions/GetAllOrders?startdate=2024-05-10T08:45:42.804Z&enddate=2024-05-17T08:45:42.804Z
//
// answers, in one JSON document, every order created from startdate to
// enddate (both included), oldest first, in the shape Orbiloge reads:
//
//   { "items": [ { "number", "_dateCreated", "paymentStatus", "totals",
//                  "shippingInfo": { "pickupDetails": { firstName, lastName, email, phone } },
//                  "lineItems": [ { "price", "quantity", "options": [ { option, selection } ] } ] } ],
//     "totalCount": <the number of items> }
//
// The whole window is in the answer: the search is followed page after page
// until the shop says there is no more. When any page cannot be had, the
// answer is an error (500) holding no "items", never a part of the window
// that would pass for all of it. Stamps that are missing or unreadable get a
// 400. Both error answers are { "error": "<reason>" }.
//
// Paste this file into the site as backend/http-functions.js (see shop/README.md).

import { ok, badRequest, serverError } from 'wix-http-functions';
import { orders } from 'wix-ecom-backend';
import { elevate } from 'wix-auth';

// The largest page searchOrders() gives.
const PAGE_SIZE = 100;

const JSON_HEADERS = { 'Content-Type': 'application/json; charset=utf-8' };

export async function get_GetAllOrders(request) {
  const query = (request && request.query) || {};
  const start = readStamp(query.startdate);
  const end = readStamp(query.enddate);
  if (start === null || end === null) {
    return badRequest({
      headers: JSON_HEADERS,
      body: {
        error: `${start === null ? 'startdate' : 'enddate'} absent ou illisible : ` +
               'attendu une date et heure UTC comme 2024-05-10T08:45:42.804Z',
      },
    });
  }
  let items;
  try {
    items = (await searchWindow(start, end)).map(toStoreOrder);
  } catch (error) {
    return serverError({
      headers: JSON_HEADERS,
      body: { error: `commandes de la fenêtre introuvables : ${describe(error)}` },
    });
  }
  return ok({ headers: JSON_HEADERS, body: { items, totalCount: items.length } });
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

// Every order created from `start` to `end`, oldest first.
async function searchWindow(start, end) {
  // The eCommerce orders are read with the site's own rights, whoever calls.
  const searchOrders = elevate(orders.searchOrders);
  const found = [];
  let options = {
    search: {
      filter: { createdDate: { $gte: start, $lte: end } },
      sort: [{ fieldName: 'createdDate', order: 'ASC' }],
      cursorPaging: { limit: PAGE_SIZE },
    },
  };
  for (;;) {
    const page = await searchOrders(options);
    found.push(...((page && page.orders) || []));
    const metadata = (page && page.metadata) || {};
    if (!metadata.hasNext) return found;
    const next = metadata.cursors && metadata.cursors.next;
    if (!next) throw new Error('page suivante annoncée sans curseur');
    // The cursor stands for the whole search (filter, sort and page size):
    // the platform takes nothing else beside it.
    options = { search: { cursorPaging: { cursor: next } } };
  }
}

// One eCommerce order in the shape of a store order.
function toStoreOrder(order) {
  const lineItems = Array.isArray(order.lineItems) ? order.lineItems : [];
  const summary = order.priceSummary || {};
  return {
    number: wholeNumber(order.number),
    _dateCreated: stampText(order._createdDate !== undefined ? order._createdDate
                                                             : order.createdDate),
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

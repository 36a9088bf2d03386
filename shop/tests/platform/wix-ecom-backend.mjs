// Stand-in for the platform's wix-ecom-backend: orders.searchOrders() over
// the orders a test puts in `shop`, with the platform's documented rules:
// only elevated calls, filters and sorts on the creation date and on the date
// of the last update (the order's _createdDate and _updatedDate, named
// createdDate and updatedDate in a search) and no logical operator ($or,
// $and), none being documented for orders; pages of at most 100 (100 by
// default, newest first by default), cursor paging whose cursor request takes
// no filter or sort.
import { runsElevated } from './wix-auth.mjs';

const MAX_PAGE = 100;

export const shop = {
  // The site's eCommerce orders, as searchOrders() gives them.
  orders: [],
  // Every search asked for, in order: { options (a copy), elevated }.
  searches: [],
  // When set, a function (search number from 0, options) called before each
  // search is answered: it may throw, or give an answer to use instead;
  // undefined lets the search run.
  intercept: null,

  reset(orders = []) {
    this.orders = orders;
    this.searches = [];
    this.intercept = null;
    cursors.clear();
  },
};

const cursors = new Map();
let cursorsIssued = 0;

async function searchOrders(options) {
  const elevated = runsElevated();
  const number = shop.searches.length;
  shop.searches.push({ options: structuredClone(options), elevated });
  if (!elevated) {
    throw new Error('searchOrders: permission denied (Read Orders): call it through elevate()');
  }
  if (shop.intercept) {
    const answer = shop.intercept(number, options);
    if (answer !== undefined) return answer;
  }
  return search(options);
}

export const orders = { searchOrders };

function invalid(message) {
  return new Error(`searchOrders: invalid argument: ${message}`);
}

function search(options) {
  const request = (options && options.search) || {};
  const paging = request.cursorPaging || {};
  let query;
  let offset;
  let limit;
  if (paging.cursor !== undefined) {
    if (request.filter !== undefined || request.sort !== undefined) {
      throw invalid('a cursor request takes no filter or sort');
    }
    const state = cursors.get(paging.cursor);
    if (!state) throw invalid(`unknown cursor ${JSON.stringify(paging.cursor)}`);
    ({ query, offset } = state);
    limit = paging.limit !== undefined ? paging.limit : state.limit;
  } else {
    query = {
      filter: request.filter || {},
      sort: request.sort || [{ fieldName: 'createdDate', order: 'DESC' }],
    };
    offset = 0;
    limit = paging.limit !== undefined ? paging.limit : MAX_PAGE;
  }
  if (!Number.isInteger(limit) || limit < 0 || limit > MAX_PAGE) {
    throw invalid(`cursorPaging.limit ${limit}: at most ${MAX_PAGE}`);
  }
  const matching = shop.orders.filter((order) => matches(order, query.filter));
  sortOrders(matching, query.sort);
  const page = matching.slice(offset, offset + limit);
  const hasNext = offset + limit < matching.length;
  const cursorsOut = {};
  if (hasNext) {
    cursorsIssued += 1;
    const next = `cursor-${cursorsIssued}`;
    cursors.set(next, { query, offset: offset + limit, limit });
    cursorsOut.next = next;
  }
  return structuredClone({ orders: page, metadata: { count: page.length, cursors: cursorsOut, hasNext } });
}

// The fields a search may filter and sort on, and how each reads an order.
const DATE_FIELDS = {
  createdDate: (order) => (order._createdDate !== undefined ? order._createdDate : order.createdDate),
  updatedDate: (order) => (order._updatedDate !== undefined ? order._updatedDate : order.updatedDate),
};

function timeOf(order, field) {
  return new Date(DATE_FIELDS[field](order)).getTime();
}

const COMPARISONS = {
  $eq: (a, b) => a === b,
  $ne: (a, b) => a !== b,
  $gt: (a, b) => a > b,
  $gte: (a, b) => a >= b,
  $lt: (a, b) => a < b,
  $lte: (a, b) => a <= b,
};

function matches(order, filter) {
  for (const [field, condition] of Object.entries(filter)) {
    if (!Object.hasOwn(DATE_FIELDS, field)) throw invalid(`filter on ${field} is not supported here`);
    const conditions = typeof condition === 'object' && !(condition instanceof Date)
      ? condition : { $eq: condition };
    for (const [operator, operand] of Object.entries(conditions)) {
      const compare = COMPARISONS[operator];
      const bound = new Date(operand).getTime();
      if (!compare) throw invalid(`operator ${operator} on ${field}`);
      if (Number.isNaN(bound)) throw invalid(`${field} ${operator} ${JSON.stringify(operand)}`);
      if (!compare(timeOf(order, field), bound)) return false;
    }
  }
  return true;
}

function sortOrders(list, sort) {
  for (const { fieldName } of sort) {
    if (!Object.hasOwn(DATE_FIELDS, fieldName)) throw invalid(`sort on ${fieldName} is not supported here`);
  }
  list.sort((a, b) => {
    for (const { fieldName, order } of sort) {
      const difference = timeOf(a, fieldName) - timeOf(b, fieldName);
      if (difference !== 0) return order === 'DESC' ? -difference : difference;
    }
    return 0;
  });
}

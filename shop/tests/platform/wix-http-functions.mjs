// Stand-in for the platform's wix-http-functions: each function gives the
// response object the platform sends, { status, headers, body }; a body that
// is an object goes out as JSON.
function withStatus(status) {
  return (options = {}) => ({ status, headers: options.headers || {}, body: options.body });
}

export const ok = withStatus(200);
export const created = withStatus(201);
export const badRequest = withStatus(400);
export const forbidden = withStatus(403);
export const notFound = withStatus(404);
export const serverError = withStatus(500);

export function response(options = {}) {
  return { status: options.status || 200, headers: options.headers || {}, body: options.body };
}

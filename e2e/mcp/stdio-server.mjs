// The reference of the round-trip benchmark: a minimal stdio MCP server written with the SDK,
// answering tools/list with the same single tool as the page-side responder.
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';

const server = new Server({ name: 'reference', version: '0.0.1' }, { capabilities: { tools: { listChanged: false } } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({
  tools: [{ name: 'page_answer', description: 'reference', inputSchema: { type: 'object', properties: {} } }],
}));
await server.connect(new StdioServerTransport());
